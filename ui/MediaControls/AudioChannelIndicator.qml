import QtQuick
import MediaControls

// Vertical channel meter: fast rise, slow fall, clip hold and stale-level reset.
Item {
    id: root

    property real level: 0.0
    property bool clipping: false
    property real clippingThreshold: 1
    property int clippingDuration: 10000
    property string channelName: "L"
    property int autoResetTimeout: 100

    implicitWidth: 9
    width: 9

    // Levels come about every 50 ms: the channel takes them natively.
    readonly property alias channel: channel

    function setLevel(newLevel) {
        channel.setLevel(newLevel)
    }

    function clearClipping() {
        clipping = false
        clipTimer.stop()
    }

    function setLevelFillHeight(targetHeight) {
        if (bar.height <= 0)
            return
        var target = Math.max(0, Math.min(1, targetHeight / bar.height))
        levelAnimation.animateTo(target, target > bar.drawnLevel)
    }

    Component.onDestruction: clearClipping()

    MeterChannel {
        id: channel
        objectName: "channel"
        meter: root
        bar: bar
        animation: levelAnimation
        clipTimer: clipTimer
        zeroTimer: autoZeroTimer
    }

    // Plain event-loop timers: a running one keeps no animation driver
    // ticking.
    MeterTimer {
        id: clipTimer
        objectName: "clipTimer"
        interval: root.clippingDuration
        onTriggered: root.clipping = false
    }

    // When it fires the channel drops a level above 0 to 0.
    MeterTimer {
        id: autoZeroTimer
        objectName: "autoZeroTimer"
        interval: root.autoResetTimeout
    }

    Column {
        anchors.fill: parent
        spacing: 3

        Rectangle {
            id: clipBlock
            objectName: "clipBlock"
            width: parent.width
            height: 6.5
            color: root.clipping ? "#FF3200" : "#000000"
        }

        Rectangle {
            width: parent.width
            height: Math.max(0, parent.height - clipBlock.height - parent.spacing)
            color: "#000000"

            // The fill is a gradient fixed to the bar, shown below the level:
            // a level moves the edge of its lit part, and only the part lit
            // before or after is drawn again.
            MeterBar {
                id: bar
                objectName: "bar"
                anchors.fill: parent
                topColor: "#FFC000"
                middleColor: "#79C33A"
                middlePosition: 0.3
                bottomColor: "#00E27E"

                // Starts at the level; later only the animation moves it.
                Component.onCompleted: drawnLevel = root.level

                // Eases the drawn level toward its target in steps of the
                // meters' shared clock, not on every frame.
                MeterAnimation {
                    id: levelAnimation
                    objectName: "levelAnimation"
                    target: bar
                    clock: MeterClock
                }
            }
        }
    }
}
