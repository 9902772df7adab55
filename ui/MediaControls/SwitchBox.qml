import QtQuick

// On/off switch: a click flips checked and emits toggled; assignments do not.
Rectangle {
    id: root

    property bool checked: false
    signal toggled(bool checked)

    implicitWidth: 30
    implicitHeight: 16
    width: 30
    height: 16
    radius: 8
    color: checked ? "#0075FF" : "#404040"

    Behavior on color {
        ColorAnimation { duration: 200; easing.type: Easing.Linear }
    }

    Rectangle {
        id: thumb
        objectName: "switchThumb"
        width: 12
        height: 12
        radius: 6
        color: "#ffffff"
        anchors.verticalCenter: parent.verticalCenter
        x: root.checked ? root.width - width - 2 : 2
        Behavior on x {
            NumberAnimation { duration: 200; easing.type: Easing.OutCubic }
        }
    }

    MouseArea {
        anchors.fill: parent
        onClicked: {
            root.checked = !root.checked
            root.toggled(root.checked)
        }
    }
}
