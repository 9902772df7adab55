import QtQuick
import QtQuick.Controls

// Outlined text button; the outline brightens under the pointer.
Button {
    id: control

    hoverEnabled: true
    // The background fills the button: the style's insets would draw it shorter.
    topInset: 0
    bottomInset: 0
    leftInset: 0
    rightInset: 0

    readonly property color _ink: enabled ? "#ffffff" : "#808080"

    contentItem: Text {
        text: control.text
        color: control._ink
        font.pixelSize: 14
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }

    background: Rectangle {
        radius: 6
        color: "transparent"
        border.width: 1
        border.color: control._ink
        opacity: control.hovered ? 1 : 0.5
    }
}
