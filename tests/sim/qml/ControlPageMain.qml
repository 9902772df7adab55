import QtQuick
import VEXOVelmora

// The main window that presses "Get Started" whenever the welcome page shows
// a connected microphone (at start and after it was plugged in again).
Main {
    id: main
    // Not a child: the window's default property is its content.
    property Timer _getStarted: Timer {
        interval: 200
        repeat: true
        running: true
        onTriggered: {
            const page = main.pageStack ? main.pageStack.currentItem : null
            if (page && page.enterControlPage !== undefined && page.deviceConnectedState) {
                page.enterControlPage()
            }
        }
    }
}
