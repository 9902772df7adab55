import QtQuick
import QtQuick.Controls
import VEXOVelmoraSystemBridge

// The installed applications, headed by the system browser; keeps the knob hotkey's choice.
ComboBox {
    id: root

    property var systemApps: []

    signal itemSelected(int index, var app)

    font.pixelSize: 16
    model: systemApps
    textRole: "name"
    currentIndex: 0

    readonly property string _browserName: "系统浏览器"
    // Index changes made while the list is being filled are not choices.
    property bool _ready: false

    function _shownName(name) {
        return name === _browserName ? qsTr("系统浏览器") : name
    }

    function _iconOf(entry) {
        if (!entry)
            return "icons/vexologo.svg"
        if (entry.isSystemBrowser)
            return "icons/audio.svg"
        return entry.iconFilePath ? entry.iconFilePath : "icons/vexologo.svg"
    }

    Component.onCompleted: {
        var apps = SystemBridge.getRunningApplicationsByQt()
        systemApps = apps ? Array.prototype.slice.call(apps) : []
        showStored()
    }

    // Shows the stored choice (the first entry when none is stored) without
    // storing it again.
    function showStored() {
        var stored = ConfigMgr.getValue(ConfigMgr.keys.general_hotkey_value_app)
        if (!stored) {
            _ready = false
            currentIndex = 0
            _ready = true
            return
        }
        _ready = true
        if (stored) {
            var name
            try {
                var entry = JSON.parse(stored)
                name = entry ? entry.name : undefined
            } catch (e) {
                name = undefined
            }
            var found = -1
            for (var i = 0; i < systemApps.length; ++i) {
                if (systemApps[i].name === name) {
                    found = i
                    break
                }
            }
            currentIndex = found
        }
    }

    onCurrentIndexChanged: {
        if (!_ready || currentIndex < 0 || currentIndex >= systemApps.length)
            return
        var entry = systemApps[currentIndex]
        itemSelected(currentIndex, entry)
        ConfigMgr.setValue(ConfigMgr.keys.general_hotkey_value_app, JSON.stringify(entry))
    }

    // No search by typing.
    Keys.onPressed: function (event) {
        if ((event.modifiers & Qt.MetaModifier)
                || (event.key >= Qt.Key_A && event.key <= Qt.Key_Z)
                || (event.key >= Qt.Key_0 && event.key <= Qt.Key_9))
            event.accepted = true
    }

    background: Rectangle {
        color: "transparent"
        radius: 6
        border.width: 1
        border.color: "white"
        opacity: 0.5
    }

    indicator: Image {
        source: "icons/down.svg"
        x: root.width - width - 10
        anchors.verticalCenter: parent.verticalCenter
    }

    contentItem: Text {
        objectName: "shownText"
        leftPadding: 10
        rightPadding: 30
        text: root.currentIndex >= 0 && root.currentIndex < root.systemApps.length
              ? root._shownName(root.systemApps[root.currentIndex].name) : ""
        color: "white"
        font: root.font
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
    }

    delegate: ItemDelegate {
        width: root.width
        height: root.height + 10
        highlighted: root.highlightedIndex === index
        background: Rectangle {
            radius: 8
            color: parent.hovered ? "#404040" : "transparent"
        }
        contentItem: Row {
            spacing: 10
            Image {
                width: 22
                height: 22
                sourceSize: Qt.size(22, 22)
                anchors.verticalCenter: parent.verticalCenter
                source: root._iconOf(modelData)
            }
            Text {
                width: root.width - 22 - 14 - 40
                anchors.verticalCenter: parent.verticalCenter
                text: root._shownName(modelData.name)
                color: "white"
                font: root.font
                elide: Text.ElideRight
            }
            Image {
                anchors.verticalCenter: parent.verticalCenter
                source: "icons/right2.svg"
                visible: root.currentIndex === index
            }
        }
    }

    popup: Popup {
        y: root.height + 5
        width: root.width + 10
        padding: 5
        contentItem: ListView {
            implicitHeight: 200
            clip: true
            model: root.popup.visible ? root.delegateModel : null
            currentIndex: root.highlightedIndex
            ScrollIndicator.vertical: ScrollIndicator {
                objectName: "listIndicator"
                // Only where the list has more rows than it shows.
                visible: size < 1
                contentItem: Rectangle { implicitWidth: 4; radius: 2; color: "#808080" }
            }
        }
        background: Rectangle { color: "#2a2a2a"; radius: 12 }
    }
}
