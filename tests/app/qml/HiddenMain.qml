import QtQuick
import QtQuick.Window

// Starts hidden and reports what the single-instance handling does to it.
Window {
    width: 200
    height: 100
    visible: false
    onVisibleChanged: console.info("window visible " + visible)
    onActiveChanged: console.info("window active " + active)
    Component.onCompleted: console.info("test main ready")
}
