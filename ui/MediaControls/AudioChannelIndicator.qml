import QtQuick

// Vertical channel meter: fast rise, slow fall, clip hold and stale-level reset.
Item {
    id: root

    property real level: 0.0
    property bool clipping: false
    property real clippingThreshold: 1
    property int clippingDuration: 10000
    property string channelName: "L"
    property int autoResetTimeout: 100
    property real lastLevelValue: 0.0

    implicitWidth: 9
    width: 9

    function setLevel(newLevel) {
        // Clamped to 0..1 without calls (a NaN stays NaN, as with Math.min/max):
        // levels come about every 50 ms. They mostly repeat, and an equal
        // value would change nothing, so its write is left out.
        const n = +newLevel
        const v = n >= 1 ? 1 : n > 0 ? n : n <= 0 ? 0 : n
        if (v !== level)
            root.level = v
        if (v >= clippingThreshold) {
            clipping = true
            clipTimer.restart()
        }
    }

    function clearClipping() {
        clipping = false
        clipTimer.stop()
    }

    function setLevelFillHeight(targetHeight) {
        if (bar.height <= 0)
            return
        var target = Math.max(0, Math.min(1, targetHeight / bar.height))
        bar.animateTo(target, target > bar.drawnLevel)
    }

    onLevelChanged: {
        if (bar.height === 0)
            return
        var rising = level > bar.previousLevel
        bar.previousLevel = level
        bar.animateTo(level, rising)

        var changed = Math.abs(level - lastLevelValue) > 0.001
        lastLevelValue = level
        if (level > 0 && changed)
            autoZeroTimer.restart()
        else if (level <= 0)
            autoZeroTimer.stop()
    }

    Component.onDestruction: clearClipping()

    Timer {
        id: clipTimer
        objectName: "clipTimer"
        interval: root.clippingDuration
        repeat: false
        onTriggered: root.clipping = false
    }

    Timer {
        id: autoZeroTimer
        objectName: "autoZeroTimer"
        interval: root.autoResetTimeout
        repeat: false
        onTriggered: {
            if (root.level > 0)
                root.level = 0
        }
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

            // The fill is a gradient fixed to the bar, shown below a black
            // cover: a level changes one rectangle's height, nothing is painted.
            Item {
                id: bar
                objectName: "bar"
                anchors.fill: parent

                property real drawnLevel: 0
                property real previousLevel: 0

                function animateTo(newLevel, rising) {
                    if (height <= 0)
                        return
                    var target = Math.max(0, Math.min(1, newLevel))
                    var diff = Math.abs(target - drawnLevel)
                    if (rising && diff > 0.05) {
                        levelAnimation.duration = 60
                        levelAnimation.easing.type = Easing.OutQuart
                    } else if (rising) {
                        levelAnimation.duration = 100
                        levelAnimation.easing.type = Easing.OutQuad
                    } else if (target < 0.1) {
                        levelAnimation.duration = 1200
                        levelAnimation.easing.type = Easing.OutQuart
                    } else {
                        levelAnimation.duration = 600
                        levelAnimation.easing.type = Easing.OutQuad
                    }
                    // A running animation is retargeted in place: stopping it
                    // first would toggle the clock's count and this bar's
                    // connection to it on every level.
                    levelAnimation.from = drawnLevel
                    levelAnimation.to = target
                    levelAnimation.start()
                }

                Component.onCompleted: {
                    // Both values start at the level; later only the animation moves them.
                    drawnLevel = root.level
                    previousLevel = root.level
                }

                Rectangle {
                    anchors.fill: parent
                    visible: bar.drawnLevel > 0
                    gradient: Gradient {
                        GradientStop { position: 0.0; color: "#FFC000" }
                        GradientStop { position: 0.3; color: "#79C33A" }
                        GradientStop { position: 1.0; color: "#00E27E" }
                    }
                }

                Rectangle {
                    objectName: "cover"
                    width: parent.width
                    height: Math.round(parent.height * (1 - Math.min(1, bar.drawnLevel)))
                    visible: bar.drawnLevel > 0 && height > 0
                    color: "#000000"
                }

                // Eases the drawn level toward its target in steps of the
                // meters' shared clock, not on every frame.
                QtObject {
                    id: levelAnimation
                    objectName: "levelAnimation"

                    property int duration: 250
                    readonly property QtObject easing: QtObject { property int type: Easing.OutQuad }
                    property real from: 0
                    property real to: 0
                    property bool running: false
                    property real _startedAt: 0

                    function start() {
                        _startedAt = Date.now()
                        running = true
                    }

                    function stop() {
                        running = false
                    }

                    function step(now) {
                        const t = duration > 0 ? Math.min(1, (now - _startedAt) / duration) : 1
                        if (t >= 1) {
                            bar.drawnLevel = to
                            running = false
                            return
                        }
                        const u = 1 - t
                        const eased = easing.type === Easing.OutQuart ? 1 - u * u * u * u
                                    : easing.type === Easing.OutQuad ? 1 - u * u : t
                        bar.drawnLevel = from + (to - from) * eased
                    }

                    onRunningChanged: MeterClock.moving += running ? 1 : -1
                    Component.onDestruction: if (running) MeterClock.moving -= 1
                }

                Connections {
                    target: MeterClock
                    enabled: levelAnimation.running
                    function onTick(now) { levelAnimation.step(now) }
                }
            }
        }
    }
}
