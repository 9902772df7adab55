import QtQuick
import QtQuick.Controls

// Filled text button: type 0 confirms (blue), any other type is secondary (grey).
Button {
    id: control

    hoverEnabled: true

    property int type: 0

    background: Rectangle {
        radius: 6
        color: control.pressed ? "#0060D1"
             : control.hovered ? (control.type === 0 ? "#2B8CFF" : "#535353")
             : (control.type === 0 ? "#0075FF" : "#434343")
    }

    contentItem: Text {
        text: control.text
        color: "#ffffff"
        font.pixelSize: 18
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
}
