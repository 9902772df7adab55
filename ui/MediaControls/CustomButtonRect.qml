import QtQuick

// Square tile with an icon; selectable tiles toggle isActive on a click.
Rectangle {
    id: root

    property url src
    property bool isActive: false
    property bool isWorn: false
    property bool isSelect: true

    signal click()

    function getColor(defaultColor) {
        if (isActive && isSelect)
            return isWorn ? "#991010" : "#0075FF"
        return defaultColor
    }

    function setActive(newIsActive) {
        isActive = newIsActive
        color = getColor("#3E3E3E")
    }

    radius: 5
    color: getColor("#3E3E3E")

    CustomButton {
        anchors.centerIn: parent
        icon.source: root.src
    }

    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        onEntered: {
            if (root.Window.window)
                root.Window.window.requestActivate()
            root.color = root.getColor("#5E5E5E")
        }
        onExited: root.color = root.getColor("#3E3E3E")
        onClicked: {
            if (root.isSelect) {
                root.isActive = !root.isActive
                root.color = root.getColor("#5E5E5E")
            }
            root.click()
        }
    }
}
