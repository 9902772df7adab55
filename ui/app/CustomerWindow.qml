import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import MediaControls
import VEXOVelmoraTranslation

// Support contacts: a Chinese page and a page for every other language.
WindowFrame {
    id: root

    // Contact values of the build.
    property string hotlineNumber: "400-000-0000"
    property string messagingNumber: "+86 100 0000 0000"
    property string supportEmail: "support@vexo.example"

    // 0 for zh_CN, 1 for every other language.
    property int currentPage: _pageFor(TranslationManager.getCurrentLanguageIndex())

    title: qsTr("客服")
    width: 540
    height: 430
    minimumWidth: 540
    minimumHeight: 430
    maximumWidth: 540
    maximumHeight: 430
    visible: false
    modality: Qt.ApplicationModal

    function _pageFor(languageIndex) {
        return Number(languageIndex) === 0 ? 0 : 1
    }

    function openSupportChat() {
        Qt.openUrlExternally(NetworkMgr.custome_url)
    }

    property Connections _languageConnection: Connections {
        target: TranslationManager
        function onLanguageChanged(languageCode) {
            console.log("CustomerWindow: Language changed to", languageCode)
            root.currentPage = root._pageFor(TranslationManager.getCurrentLanguageIndex())
        }
    }

    component EntryLabel: Text {
        Layout.fillWidth: true
        color: "#ffffff"
        font.pixelSize: 16
        font.bold: true
        wrapMode: Text.WordWrap
    }

    component EntryValue: Text {
        Layout.fillWidth: true
        color: "#ffffff"
        font.pixelSize: 16
        wrapMode: Text.WrapAnywhere
    }

    component Heading: Text {
        Layout.fillWidth: true
        color: "#ffffff"
        font.pixelSize: 16
        font.bold: true
    }

    component Hours: Text {
        Layout.fillWidth: true
        color: "#ffffff"
        opacity: 0.5
        font.pixelSize: 14
        wrapMode: Text.WordWrap
    }

    component Card: Rectangle {
        default property alias entries: column.data
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.topMargin: 10
        color: "#181818"
        radius: 8
        ColumnLayout {
            id: column
            anchors.fill: parent
            anchors.margins: 20
            spacing: 0
        }
    }

    Item {
        StackLayout {
            objectName: "pages"
            anchors.fill: parent
            anchors.margins: 20
            currentIndex: root.currentPage

            ColumnLayout {
                objectName: "pageChinese"
                spacing: 0

                Heading { objectName: "headingChinese"; text: qsTr("联系我们") }
                Hours { objectName: "hoursChinese"; text: qsTr("周一到周日：9:00-12:00，13:00-18:00 (GMT+8)") }
                Card {
                    objectName: "cardChinese"
                    EntryLabel { text: qsTr("电话") }
                    EntryValue { objectName: "hotlineValue"; text: root.hotlineNumber }
                    EntryLabel { Layout.topMargin: 20; text: qsTr("企业微信（请扫码添加客服）") }
                    Image {
                        objectName: "qrImage"
                        Layout.preferredWidth: 100
                        Layout.preferredHeight: 100
                        fillMode: Image.PreserveAspectFit
                        source: VxConfig.iconUrl("icons/erweima.png")
                    }
                    EntryLabel { Layout.topMargin: 20; text: qsTr("邮箱") }
                    EntryValue {
                        Layout.fillHeight: true
                        verticalAlignment: Text.AlignTop
                        text: root.supportEmail
                    }
                }
            }

            ColumnLayout {
                objectName: "pageOther"
                spacing: 0

                Heading { objectName: "headingOther"; text: qsTr("Support") }
                Hours { objectName: "hoursOther"; text: qsTr("Mon to Sun.9:00-12:00,13:00-18:30 (GMT+8)") }
                Card {
                    objectName: "cardOther"
                    Item {
                        objectName: "chatRow"
                        Layout.fillWidth: true
                        Layout.preferredHeight: 30
                        EntryLabel {
                            anchors.verticalCenter: parent.verticalCenter
                            width: parent.width
                            text: qsTr("Online Support")
                        }
                        MouseArea {
                            objectName: "chatArea"
                            anchors.fill: parent
                            cursorShape: Qt.PointingHandCursor
                            onClicked: root.openSupportChat()
                        }
                    }
                    EntryLabel { Layout.topMargin: 20; text: qsTr("WhatsApp") }
                    EntryValue { objectName: "messagingValue"; text: root.messagingNumber }
                    EntryLabel { Layout.topMargin: 20; text: qsTr("Email") }
                    EntryValue {
                        Layout.fillHeight: true
                        verticalAlignment: Text.AlignTop
                        text: root.supportEmail
                    }
                }
            }
        }
    }
}
