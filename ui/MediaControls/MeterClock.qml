pragma Singleton
import QtQuick

// The one clock of the level meters: while any bar moves it ticks every
// 50 ms, the rate levels arrive at, and every moving bar takes its step on
// the same tick, so the window is redrawn at most 20 times a second.
QtObject {
    id: clock

    // Bars moving now; the clock stops when none is.
    property int moving: 0

    signal tick(real now)

    readonly property Timer _timer: Timer {
        interval: 50
        repeat: true
        running: clock.moving > 0
        onTriggered: clock.tick(Date.now())
    }
}
