import QtQuick
import QtQuick.Controls

// Filled text button: type 0 confirms (blue), any other type is secondary (grey).
Button {
    id: control

    hoverEnabled: true
    // The background fills the button: the style's insets would draw it shorter.
    topInset: 0
    bottomInset: 0
    leftInset: 0
    rightInset: 0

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
        // Narrowed below its text by the page (a long translation): the text shrinks to fit.
        fontSizeMode: Text.HorizontalFit
        minimumPixelSize: 10
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
}
