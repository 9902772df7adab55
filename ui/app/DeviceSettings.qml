import QtQuick
import MediaControls

// Device drawer content: device identity and the device tabs.
Rectangle {
    id: root
    color: "#181818"
    property alias tabRow: tabRow
    Row {
        id: tabRow
        property int selectIndex: 0
    }
}
