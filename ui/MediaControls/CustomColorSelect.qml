import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "ColorMath.js" as ColorMath

// One colour: a swatch in a combo box, a picker in a popup and a reset to the default colour.
RowLayout {
    id: root

    property color defaultColor: "#0075FF"
    property color selectedColor: defaultColor

    signal colorChanged(string newColor)
    signal changeComplete(string newColor, bool isReset)

    spacing: 10

    function _text(c) {
        return ColorMath.hex(ColorMath.channels(c))
    }

    function reset() {
        selectedColor = defaultColor
        picker.selectedColor = defaultColor
        picker.flushToColor(defaultColor)
        var t = _text(selectedColor)
        colorChanged(t)
        changeComplete(t, true)
    }

    ComboBox {
        id: combo
        objectName: "combo"
        Layout.fillWidth: true
        Layout.preferredHeight: 32
        font.pixelSize: 16
        model: [root._text(root.selectedColor)]

        background: Rectangle {
            color: "transparent"
            radius: 6
            border.width: 1
            border.color: "white"
            opacity: 0.5
        }

        indicator: Image {
            source: "icons/down.svg"
            x: combo.width - width - 10
            anchors.verticalCenter: parent.verticalCenter
        }

        contentItem: Item {
            Rectangle {
                objectName: "swatch"
                x: 5
                width: Math.max(0, parent.width - 30)
                height: 20
                radius: 4
                anchors.verticalCenter: parent.verticalCenter
                color: combo.displayText
            }
        }

        // The combo only shows the colour; a click toggles the picker popup.
        MouseArea {
            objectName: "comboMouse"
            anchors.fill: parent
            onClicked: {
                if (popup.opened)
                    popup.close()
                else
                    popup.open()
            }
        }

        Popup {
            id: popup
            objectName: "popup"
            x: 0
            y: combo.height + 3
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
            closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent

            property Item flickable: null

            background: Rectangle { color: "#2a2a2a"; radius: 8 }

            contentItem: ColorPicker {
                id: picker
                objectName: "picker"
                selectedColor: root.selectedColor
                onColorSelected: function (newColor) {
                    root.selectedColor = newColor
                    root.colorChanged(newColor)
                }
            }

            onOpened: flickable = ColorMath.findFlickable(combo)
            onClosed: {
                flickable = null
                root.changeComplete(root._text(root.selectedColor), false)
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

    CustomButtonRect {
        objectName: "resetButton"
        Layout.preferredWidth: 30
        Layout.preferredHeight: 30
        src: "icons/flush.svg"
        isSelect: false
        onClick: root.reset()
    }
}
