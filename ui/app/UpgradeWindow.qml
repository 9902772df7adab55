import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import MediaControls
import VEXOVelmoraSystemBridge
import VEXOVelmoraTranslation

// Shown when a downloaded installer could not be handed on: offers the
// download page and a relaunch.
WindowFrame {
    id: root

    property string downloadUrl: ""
    property var progressBar: null
    property var failView: null
    property var successView: null

    title: qsTr("软件升级")
    width: 500
    height: 300
    minimumWidth: 500
    minimumHeight: 300
    maximumWidth: 500
    maximumHeight: 300
    visible: false
    modality: Qt.ApplicationModal

    // Chinese download site for zh_CN, the international page for every other language.
    function openDownloadPage() {
        const url = TranslationManager.getCurrentLanguageIndex() === 0 ? NetworkMgr.default_url
                                                                        : NetworkMgr.default_url_en
        Qt.openUrlExternally(url)
    }

    function relaunch() {
        SystemBridge.restartApplication()
    }

    Item {
        Item {
            id: failure
            objectName: "failView"
            anchors.fill: parent
            anchors.margins: 20

            Text {
                objectName: "failMessage"
                anchors.top: parent.top
                anchors.topMargin: 60
                anchors.horizontalCenter: parent.horizontalCenter
                width: parent.width - 60
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                color: "#ffffff"
                font.pixelSize: 16
                text: qsTr("在升级过程中发生错误，建议您重新启动应用，或从官网下载最新版手动安装。")
            }

            Row {
                id: buttons
                objectName: "buttonRow"
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                spacing: 20

                // Long translations would push the row past the left edge: both
                // buttons then narrow in proportion and their texts shrink.
                readonly property real _scale: Math.min(1, (failure.width - spacing)
                                                        / Math.max(1, downloadButton.implicitWidth
                                                                      + relaunchButton.implicitWidth))

                VxButton {
                    id: downloadButton
                    objectName: "downloadButton"
                    type: 1
                    width: implicitWidth * buttons._scale
                    height: 40
                    leftPadding: 20
                    rightPadding: 20
                    text: qsTr("前往官网下载")
                    onClicked: root.openDownloadPage()
                }

                VxButton {
                    id: relaunchButton
                    objectName: "relaunchButton"
                    type: 0
                    width: implicitWidth * buttons._scale
                    height: 40
                    leftPadding: 20
                    rightPadding: 20
                    text: qsTr("立即重启")
                    onClicked: root.relaunch()
                }
            }
        }

        // Download view; kept hidden.
        Item {
            id: download
            objectName: "downloadView"
            anchors.fill: parent
            anchors.margins: 20
            visible: false

            CustomProgress {
                id: progress
                objectName: "downloadProgress"
                anchors.centerIn: parent
                width: parent.width - 60
                mainText.text: qsTr("软件下载中...")
            }
        }

        Component.onCompleted: {
            root.failView = failure
            root.successView = download
            root.progressBar = progress
        }
    }
}
