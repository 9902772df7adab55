import QtQuick
import QtQuick.Controls.Basic

// Flat image button; while held, a soft copy of its image glows behind it.
Button {
    id: control

    flat: true
    padding: 4
    horizontalPadding: 4
    icon.width: 16
    icon.height: 16

    contentItem: Image {
        source: control.icon.source
        fillMode: Image.Pad
        horizontalAlignment: Image.AlignHCenter
        verticalAlignment: Image.AlignVCenter
    }

    background: Item {
        Loader {
            objectName: "pressEffect"
            anchors.fill: parent
            active: control.down
            source: active ? Qt.resolvedUrl("PressGlow.qml") : ""
            onLoaded: item.imageSource = Qt.binding(function () { return control.icon.source })
        }
    }
}
