import QtQuick
import QtQuick.Controls
import MediaControls
import VEXOVelmoraSystemBridge

// One strip of the routing mixer: picture, title or picker, level meter,
// volume slider and the solo, monitor-mute and stream-mute buttons.
// showType: 0 stream mix, 1 monitor mix, 2 microphone, 3 channel.
Rectangle {
    id: root

    property int showType: 0
    property string title: ""
    property var currentApp: null
    property string bundleIdentifier: ""
    property int streamID: 0
    property bool appIsFound: false
    // False while the strip is scrolled out of view: it then draws nothing.
    property bool drawn: true

    // True from the press of the slider's handle until its release.
    property alias isManually: slider.isManually

    readonly property bool isStreamMix: showType === 0
    readonly property bool isMonitorMix: showType === 1
    readonly property bool isMicrophone: showType === 2
    readonly property bool isChannel: showType === 3

    // Bus type under which this strip receives its level entries.
    readonly property string levelType: {
        switch (showType) {
        case 0: return "__input2_device__"
        case 1: return "__input1_device__"
        case 2: return "device"
        default: return streamID > 0 ? String(streamID) : bundleIdentifier
        }
    }

    signal deleteApp()
    signal volumeChanged()
    signal eventsChanged(int type, var value)

    width: 130
    radius: 6
    color: !drawn ? "transparent" : showType >= 2 ? "#222222" : "#2E2D2D"

    function _isTrue(value) {
        return value === true || value === "true" || value === 1 || value === "1"
    }

    function _number(value, fallback) {
        const n = Number(value)
        return (value === undefined || value === null || value === "" || !isFinite(n)) ? fallback : n
    }

    function _round(x) {
        return Math.floor(x + 0.5)
    }

    // Store key of the slider.
    function _sliderKey() {
        switch (showType) {
        case 1: return "device_dB"
        case 2: return "auto_gain"
        case 0: return "mix_dB"
        default: return bundleIdentifier + "_dB"
        }
    }

    function _storedSliderValue() {
        if (isMonitorMix || isMicrophone) {
            const key = _sliderKey()
            return _number(ConfigMgr.getValue(key), ConfigMgr.defaults[key])
        }
        return _number(ConfigMgr.getValue(_sliderKey(), ConfigMgr.defaults.auto_app),
                       ConfigMgr.defaults.auto_app)
    }

    // Text of the slider's value tip.
    function sliderLabel(value) {
        if (isMonitorMix) {
            const count = ConfigMgr.auto_device_count
            return _round((value - ConfigMgr.auto_device_min) * 100 / count) + "%"
        }
        if (isMicrophone) {
            const count = ConfigMgr.auto_gain_count
            return _round((value - ConfigMgr.auto_gain_min) * 99 / count + 1) + "%"
        }
        return _round(value * 100) + "%"
    }

    function _loadSlider() {
        slider.value = _storedSliderValue()
    }

    function _loadButtons() {
        if (bundleIdentifier === "")
            return
        soloButton.setActive(ConfigMgr.getValue("listen") === bundleIdentifier)
        monitorButton.setActive(_isTrue(ConfigMgr.getValue(bundleIdentifier + "_monitor", false)))
        mixButton.setActive(_isTrue(ConfigMgr.getValue(bundleIdentifier + "_mix", false)))
    }

    // A channel strip's controls from the store.
    function refreshAppControls() {
        if (!isChannel || bundleIdentifier === "")
            return
        _loadButtons()
        _loadSlider()
    }

    function _recordFromEntry(entry) {
        const record = {}
        const fields = ["name", "iconFilePath", "bundleIdentifier", "processIdentifier", "isInput"]
        for (let i = 0; i < fields.length; ++i) {
            const v = entry[fields[i]]
            if (v !== undefined && v !== null)
                record[fields[i]] = v
        }
        record.streamID = currentApp && currentApp.streamID ? currentApp.streamID : 0
        return record
    }

    // Whether the channel's application or input is in the running list.
    function checkCurrentAppStatus() {
        if (!isChannel || !currentApp)
            return
        const entries = SystemBridge.getRunningApplicationsCached() || []
        const pid = currentApp.processIdentifier
        const hasPid = pid !== undefined && pid !== null && pid !== ""
        let found = null
        for (let i = 0; i < entries.length; ++i) {
            const e = entries[i]
            if (!e)
                continue
            if (e.bundleIdentifier === currentApp.bundleIdentifier || (hasPid && e.processIdentifier === pid)) {
                found = e
                break
            }
        }
        if (found) {
            if (appIsFound)
                return
            appIsFound = true
            currentApp = _recordFromEntry(found)
            if (picker.item) {
                picker.item.currentApp = currentApp
                picker.item.updateAppModels()
            }
        } else {
            appIsFound = false
        }
    }

    // The record's icon, loaded afresh, else the generic audio picture.
    function _iconOf(record) {
        if (record && record.iconFilePath)
            return record.iconFilePath + "?cache=" + Date.now()
        return "icons/audio.svg"
    }

    function _openDeviceDrawer() {
        for (let p = parent; p; p = p.parent) {
            if (p.deviceSettingsDrawer !== undefined && p.deviceSettingsDrawer !== null) {
                p.deviceSettingsDrawer.open()
                return
            }
        }
    }

    function _onSliderMoved() {
        const value = slider.value
        if (isMicrophone || isMonitorMix) {
            const key = _sliderKey()
            if (_number(ConfigMgr.getValue(key), NaN) !== value) {
                ConfigMgr.setValue(key, value)
                if (isMicrophone)
                    MessageBus.publishUpdateMicGainLevel(value)
                else
                    MessageBus.publishListenVolumeLevel(value)
            }
            if (slider.isManually) {
                HIDDeviceMgr.sendMessage(isMicrophone ? HIDDeviceMgr.attrs.mic_gain
                                                      : HIDDeviceMgr.attrs.listen_volume,
                                         [value])
            }
            return
        }
        ConfigMgr.setValue(_sliderKey(), value)
        volumeChanged()
    }

    function _onSliderReleased() {
        const value = slider.value
        eventsChanged(0, value)
        if (isMicrophone)
            DataTrackerMgr.storeEventNow("话筒", "XLR输入", "增益", String(value), "software")
        else if (isMonitorMix)
            DataTrackerMgr.storeEventNow("监听", "监听", "监听音量", String(value), "software")
    }

    function _onSoloClicked() {
        ConfigMgr.setValue("listen", bundleIdentifier)
        MessageBus.publishListenModeChanged(bundleIdentifier)
        volumeChanged()
        eventsChanged(1, soloButton.isActive)
    }

    function _onMuteClicked(button, suffix, type) {
        const state = button.isActive
        ConfigMgr.setValue(bundleIdentifier + suffix, state)
        volumeChanged()
        eventsChanged(type, state)
    }

    function _onDeleteClicked() {
        if (ConfigMgr.getValue("listen") === bundleIdentifier) {
            ConfigMgr.setValue("listen", "listen")
            MessageBus.publishListenModeChanged("listen")
        }
        deleteApp()
    }

    function _onPicked(index, record) {
        if (!record || (currentApp && record.bundleIdentifier === currentApp.bundleIdentifier))
            return
        currentApp = record
        bundleIdentifier = record.bundleIdentifier
    }

    onBundleIdentifierChanged: {
        if (_built)
            refreshAppControls()
    }

    onCurrentAppChanged: {
        if (picker.item && picker.item.currentApp !== currentApp)
            picker.item.currentApp = currentApp
    }

    property bool _built: false

    Component.onCompleted: {
        _loadSlider()
        _loadButtons()
        if (isChannel && currentApp)
            checkCurrentAppStatus()
        refreshAppControls()
        _built = true
    }

    // The mixer's level entries of this strip, about every 50 ms, taken natively.
    LevelReceiver {
        routes: LevelRoutes
        type: root.levelType
        left: meter.leftChannel
        right: meter.rightChannel
    }

    MessageListener {
        messageTypes: [MessageBus.messageTypes.UPDATE_MIC_GAIN_LEVEL,
                       MessageBus.messageTypes.LISTEN_VOLUME_LEVEL,
                       MessageBus.messageTypes.LISTEN_MODE_CHANGED,
                       MessageBus.messageTypes.UPDATE_CONFIG_MESSAGE]
        onMessage: function (messageType, data) {
            const t = MessageBus.messageTypes
            if (messageType === t.LISTEN_MODE_CHANGED) {
                if (root.bundleIdentifier !== "")
                    soloButton.setActive(ConfigMgr.getValue("listen") === root.bundleIdentifier)
            } else if (messageType === t.UPDATE_MIC_GAIN_LEVEL) {
                if (root.isMicrophone && !slider.isManually)
                    root._loadSlider()
            } else if (messageType === t.LISTEN_VOLUME_LEVEL) {
                if (root.isMonitorMix) {
                    console.log("收到监听音量消息:", data)
                    if (!slider.isManually)
                        root._loadSlider()
                }
            } else if (messageType === t.UPDATE_CONFIG_MESSAGE) {
                if (root.isChannel) {
                    root.refreshAppControls()
                } else {
                    root._loadButtons()
                    if (root.isStreamMix)
                        root._loadSlider()
                }
            }
        }
    }

    Connections {
        target: SystemBridge
        enabled: root.isChannel && root.currentApp !== null && root.currentApp !== undefined
        function onRunningAppsChanged() { root.checkCurrentAppStatus() }
    }

    Column {
        anchors.fill: parent
        visible: root.drawn
        anchors.topMargin: 30
        anchors.bottomMargin: 20

        // Picture
        Rectangle {
            objectName: "picture"
            width: 67
            height: 67
            radius: 6
            anchors.horizontalCenter: parent.horizontalCenter
            color: root.showType <= 1 ? "#0075FF" : "transparent"
            clip: true

            Image {
                anchors.centerIn: parent
                visible: root.showType <= 1
                source: root.showType === 0 ? "icons/zb.svg" : "icons/jt.svg"
            }

            Image {
                objectName: "channelIcon"
                anchors.fill: parent
                visible: root.isChannel
                fillMode: Image.PreserveAspectFit
                source: root.isChannel ? root._iconOf(root.currentApp) : ""
            }

            Image {
                anchors.fill: parent
                visible: root.isMicrophone
                fillMode: Image.PreserveAspectFit
                source: root.isMicrophone ? VxConfig.getDeviceImage(2) : ""
            }

            Rectangle {
                anchors.fill: parent
                radius: 6
                color: "#AA000000"
                visible: root.isMicrophone && pictureMouse.containsMouse
                Image {
                    anchors.centerIn: parent
                    source: "icons/settings.svg"
                }
            }

            MouseArea {
                id: pictureMouse
                objectName: "pictureMouse"
                anchors.fill: parent
                enabled: root.isMicrophone
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: root._openDeviceDrawer()
            }
        }

        // Title line, or the picker of a channel strip
        Item {
            width: parent.width
            height: 40

            Text {
                objectName: "titleText"
                anchors.fill: parent
                anchors.leftMargin: root.isChannel ? 15 : 0
                anchors.rightMargin: root.isChannel ? 15 : 0
                visible: !(root.isChannel && root.appIsFound)
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                elide: Text.ElideRight
                maximumLineCount: 1
                color: "white"
                font.pixelSize: 16
                text: {
                    switch (root.showType) {
                    case 0: return qsTr("直播")
                    case 1: return qsTr("监听")
                    case 2: return root.title
                    default: return root.currentApp && root.currentApp.name !== undefined
                                    ? String(root.currentApp.name) : ""
                    }
                }
            }

            Loader {
                id: picker
                objectName: "pickerLoader"
                active: root.isChannel
                visible: root.isChannel && root.appIsFound
                // As wide as the strip allows, so that short names show whole.
                x: 5
                y: 5
                width: parent.width - 10
                height: 30
                sourceComponent: CustomComAppBox2 {
                    objectName: "picker"
                    currentApp: root.currentApp
                    onItemSelected: function (index, app) { root._onPicked(index, app) }
                }
            }
        }

        // Meter and slider
        Item {
            width: parent.width
            height: parent.height - 67 - 40 - 30

            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.top: parent.top
                anchors.bottom: parent.bottom
                anchors.topMargin: 10
                anchors.bottomMargin: 10
                spacing: 8

                AudioLevelIndicator {
                    id: meter
                    objectName: "meter"
                    anchors.top: parent.top
                    anchors.bottom: parent.bottom
                    leftLevel: 0
                    rightLevel: 0
                }

                CustomSlider {
                    id: slider
                    objectName: "slider"
                    property bool isManually: false
                    anchors.top: parent.top
                    anchors.bottom: parent.bottom
                    width: 6
                    leftPadding: 0
                    rightPadding: 0
                    orientation: Qt.Vertical
                    snapToStep: true
                    backgroundColor: "#000000"
                    from: root.isMonitorMix ? ConfigMgr.auto_device_min
                                            : root.isMicrophone ? ConfigMgr.auto_gain_min : 0
                    to: root.isMonitorMix ? ConfigMgr.auto_device_max
                                          : root.isMicrophone ? ConfigMgr.auto_gain_max : 1
                    stepSize: (root.isMonitorMix || root.isMicrophone) ? 1 : 0.01
                    formatedValueFunc: function (v) { return root.sliderLabel(v) }
                    // The keyboard presses the slider too; only a pointer press marks a drag.
                    onPressedChanged: {
                        if (!pressed) {
                            root._onSliderReleased()
                            isManually = false
                        }
                    }
                    onMoved: root._onSliderMoved()

                    PointHandler {
                        acceptedButtons: Qt.LeftButton
                        onActiveChanged: if (active) slider.isManually = true
                    }
                }
            }
        }

        // Buttons
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 5
            height: 30

            CustomButtonRect {
                id: soloButton
                objectName: "soloButton"
                width: 30
                height: 30
                src: Qt.resolvedUrl("icons/jt_btn.svg")
                onClick: root._onSoloClicked()
            }
            CustomButtonRect {
                id: monitorButton
                objectName: "monitorButton"
                width: 30
                height: 30
                visible: !root.isStreamMix
                isWorn: true
                src: Qt.resolvedUrl("icons/zt_btn.svg")
                onClick: root._onMuteClicked(monitorButton, "_monitor", 2)
            }
            CustomButtonRect {
                id: mixButton
                objectName: "mixButton"
                width: 30
                height: 30
                visible: !root.isMonitorMix
                isWorn: true
                src: Qt.resolvedUrl("icons/zb_btn.svg")
                onClick: root._onMuteClicked(mixButton, "_mix", 3)
            }
        }
    }

    Image {
        objectName: "deleteButton"
        visible: root.isChannel && root.drawn
        width: 20
        height: 20
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.topMargin: 10
        anchors.rightMargin: 10
        source: "icons/del2.svg"
        MouseArea {
            objectName: "deleteMouse"
            anchors.fill: parent
            enabled: root.isChannel
            onClicked: root._onDeleteClicked()
        }
    }
}
