import QtQuick
import QtQuick.Controls
import MediaControls
import VEXOVelmoraHIDHotplug

// Automatic gain measurement of the K7: asks the device to measure, shows the
// level it reports and a countdown, then the gain it has chosen.
WindowFrame {
    id: root

    // Gain step of the result.
    property int gainValue: 0
    // The countdown has run out; the next gain report is the result.
    property bool measurementDone: false
    // The result is shown; later gain reports are ignored.
    property bool autoGainCompleted: false
    // Close was asked for; the window only fades out from here on.
    property bool closing: false

    property int measurementDuration: 10000
    property real progressValue: 0
    readonly property int remainingSeconds: Math.ceil((1 - progressValue) * 10)
    property string resultText: "0 dB"
    property bool resultShown: false

    // The level meter, once the content exists.
    property var gainView: null
    property bool _listening: false

    title: qsTr("自动增益")
    width: 500
    height: 300
    minimumWidth: 500
    maximumWidth: 500
    minimumHeight: 300
    maximumHeight: 300
    modality: Qt.ApplicationModal
    visible: false
    isDestroy: true

    onClosing: closing = true

    function setLevel(value) {
        if (!gainView) {
            console.warn("AutoGainWindow: gain_view 未初始化，忽略 setLevel 调用")
            return
        }
        const v = Number(value)
        gainView.setLevel(v === 0 ? 0 : v / 30)
    }

    function _restartCountdown() {
        countdown.stop()
        progressValue = 0
        countdown.start()
    }

    // Runs once the window and its content have been created.
    function loadView() {
        startMeasurement()
    }

    function startMeasurement() {
        measurementDone = false
        autoGainCompleted = false
        _listening = true
        HIDDeviceMgr.sendMessage(HIDDeviceMgr.attrs.auto_gain, [1])
        _restartCountdown()
    }

    function restartMeasurement() {
        measurementDone = false
        autoGainCompleted = false
        resultShown = false
        _restartCountdown()
    }

    function showResult(step) {
        const count = ConfigMgr.auto_gain_count
        const percent = Math.round((Number(step) - ConfigMgr.auto_gain_min) * 99 / (count > 0 ? count : 1) + 1)
        resultText = percent + "%"
        gainValue = Number(step)
        autoGainCompleted = true
        resultShown = true
    }

    function cancel() {
        close()
        HIDDeviceMgr.sendMessage(HIDDeviceMgr.attrs.auto_gain, [0])
    }

    function confirm() {
        close()
    }

    // Helpers are held in properties: a child would become the window's content.
    property NumberAnimation countdown: NumberAnimation {
        target: root
        property: "progressValue"
        from: 0
        to: 1
        duration: root.measurementDuration
        onFinished: root.measurementDone = true
    }

    property Connections _levelListener: Connections {
        target: HIDHotplugManager
        enabled: root._listening
        function onPriMsgCallback(msgid, value) {
            if (Number(msgid) === 0x8002)
                root.setLevel(value)
        }
    }

    property MessageListener _busListener: MessageListener {
        messageTypes: [MessageBus.messageTypes.UPDATE_AUTO_GAIN,
                       MessageBus.messageTypes.UPDATE_MIC_GAIN_LEVEL]
        onMessage: function (messageType, data) {
            if (root.closing)
                return
            if (messageType === MessageBus.messageTypes.UPDATE_AUTO_GAIN) {
                if (data === 0 || data === false)
                    root.close()
                else
                    root.restartMeasurement()
                return
            }
            if (!root.measurementDone || root.autoGainCompleted)
                return
            root.showResult(data)
        }
    }

    content: Item {
        id: body

        Item {
            id: inner
            anchors.fill: parent
            anchors.margins: 20

            AudioChannelIndicatorSingle {
                id: meter
                objectName: "gainView"
                visible: !root.resultShown
                width: inner.width - 60
                height: 22
                y: 30
                anchors.horizontalCenter: parent.horizontalCenter
                channelName: "gain"
            }

            CustomProgress {
                objectName: "countdown"
                visible: !root.resultShown
                width: inner.width - 60
                y: 80
                anchors.horizontalCenter: parent.horizontalCenter
                value: root.progressValue
                subText.text: qsTr("使用正常的音量讲话\n倒计时 ") + root.remainingSeconds + "s"
            }

            Column {
                objectName: "successView"
                visible: root.resultShown
                y: 30
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 10

                Image {
                    anchors.horizontalCenter: parent.horizontalCenter
                    source: "icons/success.svg"
                    width: 48
                    height: 48
                    sourceSize.width: 48
                    sourceSize.height: 48
                }

                Text {
                    objectName: "successText"
                    anchors.horizontalCenter: parent.horizontalCenter
                    height: 30
                    text: qsTr("设置成功\n增益为 %1").arg(root.resultText)
                    color: "#ffffff"
                    font.pixelSize: 16
                    horizontalAlignment: Text.AlignHCenter
                }
            }

            Row {
                objectName: "buttonRow"
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                spacing: 20

                VxButton {
                    objectName: "cancelButton"
                    visible: !root.resultShown
                    height: 40
                    type: 1
                    leftPadding: 20
                    rightPadding: 20
                    text: qsTr("取消")
                    onClicked: root.cancel()
                }

                VxButton {
                    objectName: "okButton"
                    visible: root.resultShown
                    height: 40
                    type: 0
                    leftPadding: 20
                    rightPadding: 20
                    text: qsTr("确定")
                    onClicked: root.confirm()
                }
            }
        }

        Component.onCompleted: root.gainView = meter
        // Gone with the window's owner, root is already gone too.
        Component.onDestruction: if (root) root.gainView = null
    }
}
