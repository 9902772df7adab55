import QtQuick
import QtQuick.Controls.Basic

// Round radio button with a white dot and a blue label.
RadioButton {
    id: control

    height: 16
    leftInset: 0
    leftPadding: 0

    indicator: Rectangle {
        implicitWidth: 16
        implicitHeight: 16
        x: control.leftPadding
        y: (control.height - height) / 2
        radius: 8
        color: "transparent"
        border.width: 1
        border.color: "#ffffff"

        Rectangle {
            objectName: "radioDot"
            anchors.centerIn: parent
            width: 10
            height: 10
            radius: 5
            color: "#ffffff"
            visible: control.checked
        }
    }

    contentItem: Text {
        leftPadding: control.indicator.width + control.spacing
        text: control.text
        font.pixelSize: 18
        color: "#0075FF"
        verticalAlignment: Text.AlignVCenter
    }
}
