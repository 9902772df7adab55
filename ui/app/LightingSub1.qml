import QtQuick
import MediaControls

Column {
    id: root
    spacing: 5
    property int typeIndex: 0
}
