import QtQuick
import QtQuick.Controls

ApplicationWindow {
    id: window
    width: 960
    height: 640
    visible: true
    title: "VEXO Velmora"
    color: "#1e1e1e"

    Label {
        anchors.centerIn: parent
        text: window.title
        color: "white"
        font.pixelSize: 28
    }
}
