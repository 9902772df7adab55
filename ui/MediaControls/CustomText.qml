import QtQuick
import QtQuick.Controls

// Label with an optional info icon whose tool tip shows the already translated tips.
Row {
    id: root

    property string text: ""
    property real textOpacity: 1
    property int textPpixelSize: 16
    property string tips: ""

    spacing: 5

    Text {
        id: label
        text: root.text
        color: "#ffffff"
        opacity: root.textOpacity
        font.pixelSize: root.textPpixelSize
    }

    Image {
        id: infoIcon
        objectName: "infoIcon"
        source: "icons/info.svg"
        anchors.verticalCenter: label.verticalCenter
        visible: root.tips !== ""

        MouseArea {
            id: infoHover
            anchors.fill: parent
            hoverEnabled: true
            acceptedButtons: Qt.NoButton
        }

        ToolTip {
            id: tip
            objectName: "infoTip"
            readonly property real requestedY: -height - 15
            property bool below: false

            visible: infoHover.containsMouse && root.tips !== ""
            delay: 0
            timeout: -1
            x: -20
            y: requestedY
            width: Math.min(180, implicitWidth)

            function placeArrow() {
                // The window may have no room above: the tip then sits lower than asked.
                if (!background || !parent)
                    return
                const pos = background.mapToItem(parent, 0, 0)
                below = pos.y > requestedY + 0.5
            }
            onOpened: placeArrow()
            onHeightChanged: if (opened) placeArrow()

            contentItem: Text {
                text: root.tips
                color: "#ffffff"
                font.pixelSize: 12
                wrapMode: Text.WordWrap
            }

            background: Rectangle {
                color: "#000000"
                radius: 7

                Rectangle {
                    width: 10
                    height: 10
                    x: 20
                    y: tip.below ? -5 : parent.height - 5
                    rotation: 45
                    color: "#000000"
                }
            }
        }
    }
}
