import QtQuick
import QtQuick.Controls
import VEXOVelmoraSystemBridge
import "ChannelRecord.js" as ChannelRecord

// The mixer's add tile: a popup of running applications and inputs not yet in the mixer.
Rectangle {
    id: root

    property var systemApps: []
    property bool isProcessing: false

    signal clickApp(var app)

    width: 70
    radius: 6
    color: tileMouse.containsMouse ? "#262626" : "#222222"

    function _open() {
        systemApps = ChannelRecord.fromEntries(SystemBridge.getRunningApplicationsCached())
        var taken = ChannelRecord.bundleIds(ConfigMgr.getStringList(ConfigMgr.keys.appList))
        comAppPlusPopup.appModel = systemApps.filter(function (r) {
            return taken.indexOf(r.bundleIdentifier) < 0
        })
        comAppPlusPopup.open()
    }

    function _pick(record) {
        if (isProcessing)
            return
        isProcessing = true
        clickApp(record)
        comAppPlusPopup.close()
        ConfigMgr.addStringList(ConfigMgr.keys.appList, JSON.stringify(record))
    }

    Image {
        anchors.centerIn: parent
        source: "icons/plus2.svg"
    }

    MouseArea {
        id: tileMouse
        objectName: "tileMouse"
        anchors.fill: parent
        hoverEnabled: true
        onClicked: root._open()
    }

    Popup {
        id: comAppPlusPopup
        objectName: "comAppPlusPopup"
        property var appModel: []
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: 380
        height: 400
        modal: true
        // The dark interface darkens behind the picker (the style's own dimming is light).
        Overlay.modal: Rectangle {
            objectName: "pickerDim"
            color: "#99000000"
        }
        focus: true
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        onOpened: root.isProcessing = false
        background: Rectangle { color: "#181818"; radius: 12 }

        contentItem: ListView {
            id: list
            objectName: "list"
            clip: true
            spacing: 2
            model: comAppPlusPopup.appModel
            ScrollIndicator.vertical: ScrollIndicator {
                objectName: "listIndicator"
                // Only where the list has more rows than it shows.
                visible: size < 1
                contentItem: Rectangle { implicitWidth: 4; radius: 2; color: "#808080" }
            }
            delegate: Rectangle {
                objectName: "row" + index
                width: list.width
                height: 40
                radius: 4
                color: rowMouse.containsMouse ? "#212121" : "transparent"
                Image {
                    x: 10
                    width: 22
                    height: 22
                    sourceSize: Qt.size(22, 22)
                    anchors.verticalCenter: parent.verticalCenter
                    source: ChannelRecord.iconOf(modelData, "icons/audio.svg")
                }
                Text {
                    x: 44
                    width: list.width - 56
                    anchors.verticalCenter: parent.verticalCenter
                    text: modelData.name !== undefined ? modelData.name : ""
                    color: "white"
                    font.pixelSize: 14
                    elide: Text.ElideRight
                }
                MouseArea {
                    id: rowMouse
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: root._pick(comAppPlusPopup.appModel[index])
                }
            }
        }
    }
}
