import QtQuick
import QtQuick.Controls

// A slim prompt bar at the top of its window: message, cancel and confirm.
Popup {
    id: dialog

    property string title: qsTr("有新版本可升级,是否重启并升级软件?")
    property string confirmText: qsTr("立即升级")
    property string cancelText: qsTr("取消")
    property color dialogColor: "#0075FF"

    signal confirmed()
    signal cancelled()

    function confirm() {
        confirmed()
        close()
    }

    function cancel() {
        cancelled()
        close()
    }

    // A control the bar leaves free: the bar stands left of it where that
    // leaves room for a readable bar, else under it.
    property rect avoid: Qt.rect(0, 0, 0, 0)
    readonly property real _parentWidth: parent ? parent.width : 1e6
    readonly property bool _beside: avoid.width <= 0 || avoid.x - 10 >= 640
    readonly property real _areaRight: avoid.width > 0 && _beside ? avoid.x - 10 : _parentWidth

    modal: false
    closePolicy: Popup.NoAutoClose
    z: 1000
    // Grows downwards when the message wraps, never up into the title bar.
    height: Math.max(55, message.height + 16)
    width: Math.min(implicitWidth, _areaRight - 40)
    x: Math.round((_areaRight - width) / 2)
    y: avoid.width > 0 && !_beside ? avoid.y + avoid.height + 10 : 20
    padding: 0
    leftPadding: 15
    rightPadding: 15
    enter: null
    exit: null

    background: Rectangle {
        color: dialog.dialogColor
        radius: 8
    }

    component BarButton: Rectangle {
        id: button
        property alias text: label.text
        signal clicked()
        height: 26
        width: label.implicitWidth + 28
        color: "transparent"
        border.color: "white"
        border.width: 1
        radius: 5
        Text {
            id: label
            anchors.centerIn: parent
            color: "white"
            font.pixelSize: 14
        }
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: button.clicked()
        }
    }

    contentItem: Row {
        spacing: 5

        Image {
            anchors.verticalCenter: parent.verticalCenter
            source: "icons/info2.svg"
            sourceSize: Qt.size(20, 20)
        }
        Text {
            id: message
            anchors.verticalCenter: parent.verticalCenter
            // Wraps only when the bar would be wider than its window.
            width: Math.min(implicitWidth, Math.max(40, dialog._areaRight - 40
                                                        - dialog.leftPadding - dialog.rightPadding
                                                        - 20 - 5 - 30 - buttons.width))
            text: dialog.title
            color: "white"
            font.pixelSize: 16
            wrapMode: Text.Wrap
        }
        Item { width: 25; height: 1 }
        Row {
            id: buttons
            anchors.verticalCenter: parent.verticalCenter
            spacing: 10
            BarButton {
                objectName: "cancelButton"
                text: dialog.cancelText
                onClicked: dialog.cancel()
            }
            BarButton {
                objectName: "confirmButton"
                text: dialog.confirmText
                onClicked: dialog.confirm()
            }
        }
    }
}
