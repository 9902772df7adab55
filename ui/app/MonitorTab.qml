import QtQuick
import QtQuick.Controls
import MediaControls

// Monitor output of the device: mic/PC mix (attribute 7) and monitor volume (attribute 6).
Item {
    id: root

    // The user holds one of the two sliders.
    property bool isManually: false

    readonly property int _min: ConfigMgr.auto_device_min
    readonly property int _max: ConfigMgr.auto_device_max
    readonly property int _count: ConfigMgr.auto_device_count

    function mixTip(value) {
        return ((value - _min) / _count * 100).toFixed(0) + "%"
    }

    function volumeTip(value) {
        return Math.round((value - _min) * 100 / _count) + "%"
    }

    function _loadMix() {
        mixSlider.value = Number(ConfigMgr.getValue(ConfigMgr.keys.device_mic_ratio))
    }

    function _loadVolume() {
        volumeSlider.value = Number(ConfigMgr.getValue(ConfigMgr.keys.device_dB))
    }

    function _record(eventType, value) {
        DataTrackerMgr.storeEventNow("监听", "监听", eventType, String(value), "software")
    }

    // A new model brings a new range; read the stored positions again.
    on_MinChanged: if (!isManually) { _loadMix(); _loadVolume() }
    on_MaxChanged: if (!isManually) { _loadMix(); _loadVolume() }

    MessageListener {
        messageTypes: [MessageBus.messageTypes.LISTEN_VOLUME_LEVEL, MessageBus.messageTypes.MIC_LISTEN_RATIO]
        onMessage: function (messageType, data) {
            if (root.isManually)
                return
            if (messageType === MessageBus.messageTypes.LISTEN_VOLUME_LEVEL)
                root._loadVolume()
            else
                root._loadMix()
        }
    }

    ScrollView {
        id: scroll
        anchors.fill: parent
        contentWidth: availableWidth
        ScrollBar.vertical.policy: ScrollBar.AlwaysOff
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
        background: null

        Column {
            width: scroll.availableWidth
            spacing: 5

            Text {
                text: qsTr("监听")
                color: "#ffffff"
                opacity: 0.5
                font.pixelSize: 14
            }

            Rectangle {
                width: parent.width
                height: 140
                radius: 6
                color: "#242424"

                Column {
                    anchors.fill: parent
                    anchors.margins: 20
                    spacing: 12

                    Text {
                        text: qsTr("麦克风/电脑监听比")
                        color: "#ffffff"
                        font.pixelSize: 16
                    }

                    CustomSlider {
                        id: mixSlider
                        objectName: "mixSlider"
                        width: parent.width
                        height: 4
                        orientation: Qt.Horizontal
                        from: root._min
                        to: root._max
                        stepSize: 1
                        snapToStep: true
                        showTooltip: true
                        backgroundColor: "#000000"
                        formatedValueFunc: root.mixTip

                        onPressedChanged: if (pressed) root.isManually = true
                        onMoved: {
                            if (root.isManually)
                                HIDDeviceMgr.sendMessage(HIDDeviceMgr.attrs.mic_listen_ratio, [value])
                        }
                        onChangeComplete: function (value) {
                            ConfigMgr.setValue(ConfigMgr.keys.device_mic_ratio, value)
                            root._record("麦克风/电脑监听比", value)
                            root.isManually = false
                        }
                        Component.onCompleted: root._loadMix()
                    }

                    Text {
                        text: qsTr("监听音量")
                        color: "#ffffff"
                        font.pixelSize: 16
                    }

                    CustomSlider {
                        id: volumeSlider
                        objectName: "volumeSlider"
                        width: parent.width
                        height: 4
                        orientation: Qt.Horizontal
                        from: root._min
                        to: root._max
                        stepSize: 1
                        snapToStep: true
                        showTooltip: true
                        backgroundColor: "#000000"
                        formatedValueFunc: root.volumeTip

                        onPressedChanged: if (pressed) root.isManually = true
                        onMoved: {
                            if (value !== Number(ConfigMgr.getValue(ConfigMgr.keys.device_dB))) {
                                ConfigMgr.setValue(ConfigMgr.keys.device_dB, value)
                                MessageBus.publishListenVolumeLevel(value)
                            }
                            if (root.isManually)
                                HIDDeviceMgr.sendMessage(HIDDeviceMgr.attrs.listen_volume, [value])
                        }
                        onChangeComplete: function (value) {
                            ConfigMgr.setValue(ConfigMgr.keys.device_dB, value)
                            root._record("监听音量", value)
                            root.isManually = false
                        }
                        Component.onCompleted: root._loadVolume()
                    }
                }
            }
        }
    }
}
