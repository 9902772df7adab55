import QtQuick
import QtQuick.Window
import VEXOVelmoraSystemBridge

// Starts a screen recording as the knob does. Raised by a second start, it
// quits the way the main window's close button does.
Window {
    width: 200
    height: 100
    visible: false
    onVisibleChanged: {
        if (visible) {
            console.info("close button")
            SystemBridge.quitApplication()
        }
    }
    Timer {
        interval: 0
        running: true
        onTriggered: console.info("recording started " + SystemBridge.startScreenRecording())
    }
}
