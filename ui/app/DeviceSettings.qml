import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import MediaControls

// Device drawer content: the connected device (name, picture, serial number,
// firmware version, new-firmware badge) and its pages behind a row of tabs.
Rectangle {
    id: root

    // The drawer whose close() the back button calls.
    property var drawer: null

    property alias tabRow: tabRow
    readonly property alias backButton: backButton
    readonly property alias pageStack: pageStack
    readonly property alias microphoneTab: microphoneTab
    readonly property alias monitorTab: monitorTab
    readonly property alias lightingTab: lightingTab
    readonly property alias generalTab: generalTab

    readonly property bool _r40: HIDDeviceMgr.isR40()
    readonly property var tabTexts: _r40 ? [qsTr("话筒"), qsTr("监听"), qsTr("通用")]
                                         : [qsTr("话筒"), qsTr("监听"), qsTr("灯光"), qsTr("通用")]
    readonly property string snText: "SN:" + HIDDeviceMgr.deviceSN + "    " + HIDDeviceMgr.deviceVersion

    // Stack page (microphone, monitor, lighting, general) shown for a tab position.
    function pageIndexFor(position) {
        const p = Number(position)
        if (_r40) {
            const map = [0, 1, 3]
            return p >= 0 && p < map.length ? map[p] : 0
        }
        return p >= 0 && p < 4 ? p : 0
    }

    color: "#181818"

    ColumnLayout {
        anchors.fill: parent
        anchors.leftMargin: 20
        anchors.rightMargin: 20
        spacing: 0

        Row {
            Layout.fillWidth: true
            spacing: 20

            CustomButtonRect {
                id: backButton
                objectName: "backButton"
                width: 24
                height: 24
                radius: 4
                isSelect: false
                rotation: 180
                src: Qt.resolvedUrl("icons/left.svg")
                onClick: {
                    console.log("返回按钮被点击")
                    if (root.drawer)
                        root.drawer.close()
                }
            }

            Text {
                objectName: "deviceNameText"
                anchors.verticalCenter: backButton.verticalCenter
                // A long name ends in an ellipsis at the drawer's margin.
                width: parent.width - backButton.width - parent.spacing
                elide: Text.ElideRight
                text: HIDDeviceMgr.deviceName
                color: "#ffffff"
                font.pixelSize: 20
                font.bold: true
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: 200

            // The picture is laid out for the welcome page: its body fills the
            // band VxConfig.deviceBodyBand of the canvas, which is what shows here.
            Item {
                id: pictureArea
                anchors.fill: parent
                anchors.margins: 20
                clip: true

                readonly property rect band: VxConfig.deviceBodyBand
                readonly property real scale: Math.min(width / band.width, height / band.height)

                Image {
                    objectName: "deviceImage"
                    readonly property rect area: VxConfig.devicePictureArea
                    x: (pictureArea.width - pictureArea.band.width * pictureArea.scale) / 2
                       + (area.x - pictureArea.band.x) * pictureArea.scale
                    y: (pictureArea.height - pictureArea.band.height * pictureArea.scale) / 2
                       + (area.y - pictureArea.band.y) * pictureArea.scale
                    width: area.width * pictureArea.scale
                    height: area.height * pictureArea.scale
                    source: VxConfig.getDeviceImage(0)
                    smooth: true
                    mipmap: true
                }
            }
        }

        Row {
            Layout.alignment: Qt.AlignHCenter
            // The line of the text: the taller badge does not push the tabs down.
            Layout.preferredHeight: snLine.implicitHeight
            spacing: 8

            Text {
                id: snLine
                objectName: "snText"
                anchors.verticalCenter: parent.verticalCenter
                text: root.snText
                color: "#ffffff"
                opacity: 0.5
                font.pixelSize: 12
            }

            Rectangle {
                objectName: "newFirmwareBadge"
                anchors.verticalCenter: parent.verticalCenter
                visible: HIDDeviceMgr.hasNewFirmware
                height: 18
                radius: 9
                width: badgeText.implicitWidth + 14
                color: "#FF3B30"

                Text {
                    id: badgeText
                    anchors.centerIn: parent
                    text: qsTr("新版本")
                    color: "#ffffff"
                    font.pixelSize: 11
                    font.bold: true
                }
            }
        }

        Row {
            id: tabRow
            objectName: "tabRow"

            property int selectIndex: 0

            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 20
            Layout.preferredHeight: 35
            height: 35
            spacing: 10

            Repeater {
                model: root.tabTexts

                Rectangle {
                    id: tab
                    objectName: "tab" + index
                    readonly property bool selected: tabRow.selectIndex === index
                    readonly property string label: modelData

                    height: 35
                    width: Math.max(60, tabText.implicitWidth + 10)
                    radius: 4
                    color: selected ? "#0075FF" : "transparent"
                    border.width: tabArea.containsMouse ? 1 : 0
                    border.color: "#33ffffff"

                    Text {
                        id: tabText
                        anchors.centerIn: parent
                        leftPadding: 5
                        rightPadding: 5
                        text: tab.label
                        color: "#ffffff"
                        opacity: tab.selected ? 1 : 0.3
                        font.pixelSize: 14
                    }

                    MouseArea {
                        id: tabArea
                        anchors.fill: parent
                        hoverEnabled: true
                        cursorShape: Qt.PointingHandCursor
                        onClicked: {
                            tabRow.selectIndex = index
                            console.log("当前选中的下标:", index)
                        }
                    }
                }
            }
        }

        StackLayout {
            id: pageStack
            objectName: "pageStack"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.topMargin: 10
            currentIndex: root.pageIndexFor(tabRow.selectIndex)

            MicrophoneTab { id: microphoneTab }
            MonitorTab { id: monitorTab }
            LightingTab { id: lightingTab }
            GeneralTab { id: generalTab }
        }
    }
}
