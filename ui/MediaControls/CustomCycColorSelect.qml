import QtQuick
import QtQuick.Controls
import "ColorMath.js" as ColorMath

// A loop of one to seven colours with add, delete and reset.
Column {
    id: root

    property var colorList: Array.prototype.slice.call(ConfigMgr.defaults.color_bg_bln_cyc_color)
    property int selectedIndex: 0
    property int maxColors: 7

    signal colorsChanged(var colors)
    signal changeComplete(var colors, bool isReset)

    spacing: 10

    function _copy(list) {
        return list ? Array.prototype.slice.call(list) : []
    }

    function addColor(newColor) {
        if (colorList.length >= maxColors)
            return
        selectedIndex = colorList.length
        colorList = _copy(colorList).concat([newColor])
        colorsChanged(colorList)
        changeComplete(colorList, false)
        showColorPicker()
    }

    function chargeColor(newColor) {
        var list = _copy(colorList)
        list[selectedIndex] = newColor
        colorList = list
        colorsChanged(colorList)
    }

    function removeColor(index) {
        if (colorList.length <= 1 || index < 0 || index >= colorList.length)
            return
        var list = _copy(colorList)
        list.splice(index, 1)
        colorList = list
        if (selectedIndex >= colorList.length)
            selectedIndex = colorList.length - 1
        colorsChanged(colorList)
        changeComplete(colorList, false)
    }

    function resetColors() {
        colorList = _copy(ConfigMgr.defaults.color_bg_bln_cyc_color)
        selectedIndex = 0
        colorsChanged(colorList)
        changeComplete(colorList, true)
    }

    function showColorPicker() {
        var container = root.parent
        var cw = container ? container.width : 800
        var ch = container ? container.height : 600
        var p = container ? root.mapToItem(container, 0, 0) : Qt.point(0, 0)
        var x = p.x + root.width / 2 - 105
        var y = p.y + root.height + 10
        if (x + 210 > cw)
            x = cw - 220
        if (x < 10)
            x = 10
        if (y + 330 > ch) {
            y = p.y - 340
            if (y < 10)
                y = (ch - 330) / 2
        }
        // The position is worked out in the container; the popup sits in the selector.
        popup.x = x - p.x
        popup.y = y - p.y
        var c = colorList[selectedIndex]
        picker.selectedColor = c
        picker.flushToColor(c)
        popup.open()
    }

    Row {
        spacing: 10

        Repeater {
            model: root.colorList
            delegate: Rectangle {
                objectName: "swatch" + index
                width: 30
                height: 30
                radius: 4
                color: modelData
                border.width: root.selectedIndex === index ? 1 : 0
                border.color: "white"
                MouseArea {
                    anchors.fill: parent
                    onClicked: root.selectedIndex = index
                    onDoubleClicked: {
                        root.selectedIndex = index
                        root.showColorPicker()
                    }
                }
            }
        }

        CustomButtonRect {
            objectName: "addButton"
            width: 30
            height: 30
            src: "icons/plus.svg"
            isSelect: false
            border.width: 1
            border.color: "#3E3E3E"
            visible: root.colorList.length < root.maxColors
            onClick: root.addColor(root.colorList[root.colorList.length - 1])
        }
    }

    Row {
        spacing: 10

        CustomButtonRect {
            objectName: "deleteButton"
            width: 30
            height: 30
            src: "icons/del.svg"
            isSelect: false
            visible: root.colorList.length > 1
            enabled: root.colorList.length > 1
            onClick: root.removeColor(root.selectedIndex)
        }

        CustomButtonRect {
            objectName: "resetButton"
            width: 30
            height: 30
            src: "icons/flush.svg"
            isSelect: false
            onClick: root.resetColors()
        }
    }

    Popup {
        id: popup
        objectName: "popup"
        parent: root
        width: 210
        implicitHeight: 330
        padding: 0
        // Kept inside the window, under its title bar: a picker that would
        // run past an edge opens where it fits.
        topMargin: 40
        bottomMargin: 10
        leftMargin: 10
        rightMargin: 10
        focus: true
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

        property Item flickable: null

        background: Rectangle { color: "#2a2a2a"; radius: 8 }

        contentItem: ColorPicker {
            id: picker
            objectName: "picker"
            onColorSelected: function (newColor) {
                console.info("Selected color:", newColor)
                root.chargeColor(newColor)
            }
        }

        onOpened: flickable = ColorMath.findFlickable(root)
        onClosed: {
            flickable = null
            root.changeComplete(root.colorList, false)
        }

        Connections {
            target: popup.flickable
            function onContentYChanged() {
                if (popup.opened)
                    popup.close()
            }
        }
    }
}
