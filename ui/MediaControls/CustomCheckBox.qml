import QtQuick
import QtQuick.Controls

// Check box with a rounded blue indicator and a white tick.
CheckBox {
    id: control

    indicator: Rectangle {
        objectName: "checkIndicator"
        implicitWidth: 16
        implicitHeight: 16
        x: control.leftPadding
        y: control.topPadding + (control.availableHeight - height) / 2
        radius: 4
        border.width: 1
        border.color: control.checked ? "#0A59F7" : "#ffffff"
        color: control.checked ? "#0A59F7" : "transparent"

        Image {
            anchors.centerIn: parent
            anchors.verticalCenterOffset: -1
            source: "icons/select.svg"
            visible: control.checked
        }
    }
}
