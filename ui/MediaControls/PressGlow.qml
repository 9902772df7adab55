import QtQuick
import Qt5Compat.GraphicalEffects

// A soft copy of an image glowing behind it; loaded only while a button is
// held, so the effects module is loaded on the first press, not at start.
Item {
    property url imageSource

    opacity: 0.5
    Image {
        id: copy
        anchors.fill: parent
        source: parent.imageSource
        fillMode: Image.PreserveAspectFit
        visible: false
    }
    DropShadow {
        anchors.fill: copy
        source: blur
        radius: 8
        color: "#80000000"
    }
    FastBlur {
        id: blur
        anchors.fill: copy
        source: copy
        radius: 32 * 0.5
    }
}
