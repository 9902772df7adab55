import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// Combo box of texts; itemSelected follows every valid change of currentIndex.
ComboBox {
    id: control

    signal itemSelected(int index, string text)

    currentIndex: 0
    font.pixelSize: 16
    Layout.alignment: Qt.AlignRight

    onCurrentIndexChanged: {
        if (currentIndex >= 0 && currentIndex < count)
            itemSelected(currentIndex, textAt(currentIndex))
    }

    indicator: Image {
        x: control.width - width - 10
        y: control.topPadding + (control.availableHeight - height) / 2
        source: "icons/down.svg"
    }

    contentItem: Text {
        leftPadding: 10
        rightPadding: 30
        text: control.displayText
        font: control.font
        color: "#ffffff"
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        maximumLineCount: 1
    }

    background: Rectangle {
        implicitWidth: 120
        implicitHeight: 36
        color: "#202020"
        border.width: 1
        border.color: "#ffffff"
        radius: 8
        opacity: 0.5
    }

    delegate: ItemDelegate {
        id: entry
        required property int index
        width: control.width
        height: control.height
        hoverEnabled: true
        highlighted: control.highlightedIndex === index
        leftPadding: 30

        contentItem: Text {
            text: control.textAt(entry.index)
            font: control.font
            color: "#ffffff"
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
            maximumLineCount: 1
        }

        Image {
            x: 10
            anchors.verticalCenter: parent.verticalCenter
            source: "icons/right2.svg"
            visible: entry.index === control.currentIndex
        }

        background: Rectangle {
            radius: 8
            color: entry.hovered ? "#404040" : "transparent"
        }
    }

    // Room under the box down to the window's bottom edge less 10 px.
    function _roomBelow() {
        const win = control.Window.window
        if (!win)
            return Infinity
        const top = control.mapToItem(null, 0, 0).y
        return win.height - (top + control.height + 5) - 10
    }

    // Room over the box up to the window's 30 px title bar less 10 px.
    function _roomAbove() {
        const win = control.Window.window
        if (!win)
            return 0
        return control.mapToItem(null, 0, 0).y - 5 - 30 - 10
    }

    popup: Popup {
        id: listPopup
        property real _room: Infinity
        // Opens over the box when the room under it is short and over it is larger.
        property bool _above: false
        y: _above ? -height - 5 : control.height + 5
        width: control.width + 10
        // The list scrolls when the window has less room than it needs.
        implicitHeight: Math.min(contentItem.implicitHeight + 10, Math.max(_room, control.height + 10))
        padding: 5
        // Should the popup still be moved to fit, it stays off the window's 30 px title bar.
        topMargin: 30
        onAboutToShow: {
            const need = control.count * control.height + 10
            const below = control._roomBelow(), above = control._roomAbove()
            _above = below < need && above > below
            _room = _above ? above : below
        }

        contentItem: ListView {
            clip: true
            implicitHeight: contentHeight
            model: control.popup.visible ? control.delegateModel : null
            currentIndex: control.highlightedIndex
            ScrollIndicator.vertical: ScrollIndicator {
                id: indicator
                contentItem: Rectangle {
                    implicitWidth: 6
                    implicitHeight: 6
                    radius: 3
                    color: "#808080"
                    opacity: indicator.active ? 1 : 0.3
                }
            }
        }

        background: Rectangle {
            color: "#2a2a2a"
            radius: 8
            border.width: 0
        }
    }
}
