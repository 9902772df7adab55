import QtQuick

// Horizontal meter without animation; the bar follows the level at once.
Item {
    id: root

    property real level: 0.0
    property bool clipping: false
    property real clippingThreshold: 1
    property int clippingDuration: 10000
    property string channelName: "L"

    function setLevel(newLevel) {
        var v = Math.max(0, Math.min(1, Number(newLevel)))
        level = v
        if (v >= clippingThreshold) {
            clipping = true
            clipTimer.restart()
        }
    }

    function clearClipping() {
        clipping = false
        clipTimer.stop()
    }

    Component.onCompleted: console.debug("AudioChannelIndicatorSingle initialized for", channelName, "channel")
    Component.onDestruction: clearClipping()

    Timer {
        id: clipTimer
        objectName: "clipTimer"
        interval: root.clippingDuration
        repeat: false
        onTriggered: root.clipping = false
    }

    Row {
        anchors.fill: parent
        spacing: 5

        Item {
            id: bar
            objectName: "bar"
            width: Math.max(0, parent.width - clipBlock.width - parent.spacing)
            height: parent.height

            Rectangle {
                anchors.fill: parent
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0.0; color: "#00E27E" }
                    GradientStop { position: 0.7; color: "#79C33A" }
                    GradientStop { position: 1.0; color: "#FFC000" }
                }
            }

            Rectangle {
                objectName: "cover"
                anchors.right: parent.right
                height: parent.height
                width: bar.width - bar.width * root.level
                color: "#232323"
            }
        }

        Rectangle {
            id: clipBlock
            objectName: "clipBlock"
            width: 9
            height: parent.height
            color: root.clipping ? "#FF3200" : "#232323"
        }
    }
}
