import QtQuick
import QtQuick.Controls
import MediaControls

// Confirms and runs a factory reset of the stored settings and the device.
WindowFrame {
    id: root

    // How long the device gets to finish its reset before it is read back.
    property int progressDuration: 3000
    // "asking", "resetting" or "done"
    property string phase: "asking"

    title: qsTr("恢复出厂")
    width: 500
    height: 300
    minimumWidth: 500
    maximumWidth: 500
    minimumHeight: 300
    maximumHeight: 300
    modality: Qt.ApplicationModal
    isDestroy: true

    function confirm() {
        if (phase !== "asking")
            return
        phase = "resetting"
        progressAnimation.start()
        ConfigMgr.resetDeviceToDefaults()
        if (HIDDeviceMgr.isK7()) {
            console.log("发送恢复出产设置指令")
            HIDDeviceMgr.sendPriMessage(0x8004, [1])
        } else {
            HIDDeviceMgr.sendMessage(HIDDeviceMgr.attrs.reset_factory_settings, [1])
        }
        MessageBus.publishUpdateConfigMessage(true)
    }

    function _finish() {
        if (phase !== "resetting")
            return
        phase = "done"
        HIDDeviceMgr.syncDeviceInfo()
        MessageBus.publishUpdateConfigMessage(true)
    }

    // Closing while resetting drops the read-back.
    onClosing: {
        if (phase === "resetting") {
            phase = "closed"
            progressAnimation.stop()
        }
    }

    property real _progress: 0

    property NumberAnimation _animation: NumberAnimation {
        id: progressAnimation
        target: root
        property: "_progress"
        from: 0
        to: 1
        duration: root.progressDuration
        onFinished: root._finish()
    }

    Item {
        anchors.fill: parent
        anchors.margins: 20

        Text {
            objectName: "question"
            anchors.horizontalCenter: parent.horizontalCenter
            y: 60
            width: parent.width - 60
            visible: root.phase === "asking"
            text: qsTr("恢复出厂设置后，所有设置将恢复至默认状态，确定要恢复出厂设置吗？")
            color: "#ffffff"
            font.pixelSize: 16
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignHCenter
        }

        CustomProgress {
            objectName: "progress"
            anchors.horizontalCenter: parent.horizontalCenter
            y: 60
            width: parent.width - 60
            visible: root.phase === "resetting"
            value: root._progress
            mainText.text: qsTr("设置中")
        }

        Column {
            objectName: "successView"
            anchors.horizontalCenter: parent.horizontalCenter
            y: 30
            spacing: 10
            visible: root.phase === "done"

            Image {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 60
                height: 60
                fillMode: Image.PreserveAspectFit
                source: VxConfig.iconUrl("icons/success.svg")
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: qsTr("成功")
                color: "#ffffff"
                font.pixelSize: 16
            }
        }

        Row {
            objectName: "buttonRow"
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            spacing: 20

            VxButton {
                objectName: "cancelButton"
                height: 40
                topInset: 0
                bottomInset: 0
                leftPadding: 24
                rightPadding: 24
                type: 1
                text: qsTr("取消")
                visible: root.phase === "asking"
                onClicked: root.close()
            }
            VxButton {
                objectName: "okButton"
                height: 40
                topInset: 0
                bottomInset: 0
                leftPadding: 24
                rightPadding: 24
                type: 0
                text: qsTr("确定")
                visible: root.phase === "asking"
                onClicked: root.confirm()
            }
            VxButton {
                objectName: "doneButton"
                height: 40
                topInset: 0
                bottomInset: 0
                leftPadding: 24
                rightPadding: 24
                type: 0
                text: qsTr("确定")
                visible: root.phase === "done"
                onClicked: root.close()
            }
        }
    }
}
