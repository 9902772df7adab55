import QtQuick
import QtQuick.Window

// A window that never finishes closing.
Window {
    width: 200
    height: 100
    visible: true
    onClosing: function(close) {
        console.info("closing, blocking")
        for (;;) {}
    }
    Component.onCompleted: console.info("test main ready")
}
