import QtQuick
import QtQuick.Controls

// Progress bar between a main text and a sub text (the percentage unless a page sets its own).
Column {
    id: root

    property alias mainText: mainLabel
    property alias subText: subLabel
    property alias value: bar.value
    property alias from: bar.from
    property alias to: bar.to

    spacing: 15

    Text {
        id: mainLabel
        width: root.width
        color: "#ffffff"
        font.pixelSize: 16
        horizontalAlignment: Text.AlignHCenter
    }

    ProgressBar {
        id: bar
        objectName: "progressBar"
        width: root.width
        height: 8
        from: 0
        to: 1
        value: 0
        padding: 0

        background: Rectangle {
            implicitHeight: 8
            color: "#383838"
            radius: 4
        }

        contentItem: Item {
            implicitHeight: 8
            Rectangle {
                objectName: "progressFill"
                width: bar.visualPosition * bar.width
                height: parent.height
                radius: 4
                color: "#0075FF"
            }
        }
    }

    Text {
        id: subLabel
        width: root.width
        color: "#ffffff"
        font.pixelSize: 14
        horizontalAlignment: Text.AlignHCenter
        text: Math.round(bar.value * 100) + "%"
    }
}
