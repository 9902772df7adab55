import QtQuick
import MediaControls

// Control page: routing mixer beside the device drawer.
Item {
    id: root

    property var autoGainWindow: null
    property bool screenPowerMonitor: false
    property alias deviceSettingsDrawer: drawer

    function startScreenPowerMonitor() {}

    Rectangle {
        id: drawer
        property bool isOpen: false
        function open() { isOpen = true }
        function close() { isOpen = false }
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        width: isOpen ? 450 : 0
        color: "#181818"
        clip: true
    }
}
