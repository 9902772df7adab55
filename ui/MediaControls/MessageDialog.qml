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

    modal: false
    closePolicy: Popup.NoAutoClose
    z: 1000
    height: 55
    width: parent ? Math.min(implicitWidth, parent.width - 40) : implicitWidth
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: 20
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
            width: Math.min(implicitWidth, Math.max(40, (dialog.parent ? dialog.parent.width - 40 : 1e6)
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
