import QtQuick
import QtQuick.Controls.Fusion
import Qt5Compat.GraphicalEffects

// Flat image button; while held, a soft copy of its image glows behind it.
Button {
    id: control

    flat: true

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
            sourceComponent: Item {
                opacity: 0.5
                Image {
                    id: copy
                    anchors.fill: parent
                    source: control.icon.source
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
        }
    }
}
