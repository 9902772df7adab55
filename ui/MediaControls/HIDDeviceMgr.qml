pragma Singleton
import QtQuick
import VEXOVelmoraHIDHotplug
import VEXOVelmoraSystemBridge

// Interface side of the microphone: identity, readiness and the connection
// sequence, attribute reports into configuration and bus messages, and the
// send cache flushed every flushInterval ms.
QtObject {
    id: mgr

    readonly property string _missing: "N/A"

    property var deviceInfo: ({})
    readonly property string deviceName: _fieldText(deviceInfo, "name")
    readonly property string deviceSN: _fieldText(deviceInfo, "sn")
    readonly property string deviceVersion: _fieldText(deviceInfo, "version")
    readonly property string devicePID: _fieldText(deviceInfo, "pid")
    readonly property string deviceDPID: _fieldText(deviceInfo, "dpid")
    readonly property string deviceVID: _fieldText(deviceInfo, "vid")

    property bool deviceReady: false
    property bool hasNewFirmware: false
    property bool pendingResetCheck: false
    property var connectTime: new Date()

    property int flushInterval: 100
    property int resetCheckInterval: 1500

    readonly property var attrs: Object.freeze({
        mute: 1,
        power: 2,
        auto_gain: 3,
        auto_gain_on: 3,
        listen_output: 4,
        mic_gain: 5,
        listen_volume: 6,
        mic_listen_ratio: 7,
        usb_audio_version: 8,
        mcu_version: 9,
        background_static_effect: 10,
        background_breath_effect: 11,
        background_wave_effect: 12,
        input_sound_wave_light_color: 13,
        background_light_off: 14,
        input_sound_wave_direction: 15,
        mic_gain_light_color: 16,
        listen_volume_light_color: 17,
        mic_listen_ratio_light_color: 18,
        rgb_light_brightness: 19,
        rgb_light_off: 21,
        background_wave_light_direction: 22,
        anti_noise: 23,
        ai_jianzao: 24,
        device_boom_value: 25,
        other_light_off: 26,
        reset_factory_settings: 27,
        device_compressor: 28,
        device_compressor_value: 29,
        // K7 gain steps 1..30 in dB, index = step - 1
        auto_gain_map: Object.freeze([10, 11.24, 12.57, 13.98, 15.35, 16.98, 18.31, 19.9, 21.82,
                                      23.37, 25.35, 27.27, 28.87, 30.81, 33.45, 35.16, 37.28, 39.3,
                                      41.2, 43.22, 46.7, 48.7, 50.7, 53.7, 56.7, 58.7, 61.7, 64.8,
                                      67.8, 70])
    })

    // Read at every connection, after the reset flag.
    readonly property var _syncAttributes: Object.freeze([1, 2, 3, 4, 5, 6, 7, 24, 23, 26, 3])

    signal deviceConnected(var deviceInfo, bool connected)
    signal upgradeFirmwareProgress(int progress, string message)
    signal upgradeFirmwareSignal()
    signal messageReceived(int attID, var byteArray)

    // attribute id -> latest pending value
    property var _sendCache: ({})

    property Timer _flushTimer: Timer {
        interval: mgr.flushInterval
        repeat: true
        running: false // runs while values wait to be sent
        onTriggered: mgr._flush()
    }

    property Timer _resetCheckTimer: Timer {
        interval: mgr.resetCheckInterval
        repeat: false
        onTriggered: mgr._onResetCheckTimeout()
    }

    // ---- identity ----

    function _fieldValue(info, key) {
        const v = info ? info[key] : undefined
        if (v === undefined || v === null || v === "" || v === 0)
            return _missing
        return v
    }

    function _fieldText(info, key) {
        return String(_fieldValue(info, key))
    }

    function getDeviceName() { return _fieldValue(deviceInfo, "name") }
    function getDeviceSN() { return _fieldValue(deviceInfo, "sn") }
    function getDeviceVersion() { return _fieldValue(deviceInfo, "version") }
    function getDevicePID() { return _fieldValue(deviceInfo, "pid") }
    function getDeviceDPID() { return _fieldValue(deviceInfo, "dpid") }
    function getDeviceVID() { return _fieldValue(deviceInfo, "vid") }

    function isK7() { return Number(getDeviceDPID()) === 0x9829 }
    function isR40() { return Number(getDeviceDPID()) === 0x1396 }
    function isT90() { return Number(getDeviceDPID()) === 0x1397 }

    function deviceScopeId() {
        if (isK7())
            return "k7"
        if (isR40())
            return "r40"
        if (isT90())
            return "t90"
        return ""
    }

    function isDeviceReady() { return true }

    // ---- engine calls ----

    // One byte per element: integer part, modulo 256; true 1, false 0.
    function _toBytes(value) {
        if (value instanceof ArrayBuffer)
            return value
        if (typeof value === "number" || typeof value === "boolean")
            value = [value]
        return new Uint8Array(value).buffer
    }

    function sendMessage(attributeId, byteArray) {
        _sendCache[Number(attributeId)] = byteArray
        if (!_flushTimer.running)
            _flushTimer.start()
    }

    function sendMessageNow(attributeId, byteArray) {
        const id = Number(attributeId)
        delete _sendCache[id]
        console.log("发送消息到设备:", id, JSON.stringify(byteArray))
        HIDHotplugManager.messageSend(id, _toBytes(byteArray))
    }

    function sendPriMessage(msgid, payload) {
        HIDHotplugManager.sendPriMessage(msgid, _toBytes(payload))
    }

    function _flush() {
        const pending = _sendCache
        const ids = Object.keys(pending).map(Number).sort(function (a, b) { return a - b })
        if (ids.length === 0) {
            _flushTimer.stop()
            return
        }
        _sendCache = ({})
        for (let i = 0; i < ids.length; ++i) {
            const value = pending[ids[i]]
            if (value === undefined || value === null)
                continue
            console.log("发送消息到设备:", ids[i], JSON.stringify(value))
            HIDHotplugManager.messageSend(ids[i], _toBytes(value))
        }
    }

    function syncDeviceInfo() {
        for (let i = 0; i < _syncAttributes.length; ++i)
            HIDHotplugManager.messageGet(_syncAttributes[i])
    }

    // False when refused because an upgrade already runs.
    function upgradeFirmware(filePath) {
        return HIDHotplugManager.upgradeFirmware(filePath) !== false
    }

    function stopAndDisconnectDevice() {
        if (isK7())
            HIDHotplugManager.stopAndDisconnectDevice()
    }

    function startAndConnectDevice() {
        if (isK7())
            HIDHotplugManager.startAndConnectDevice()
    }

    function isDevicePresent() {
        return HIDHotplugManager.isDevicePresent()
    }

    // ---- usage events and server report ----

    // The one call site of the usage-event recorder; a failure there never
    // stops the handling of the device.
    function _recordEvent(featureModule, featureItem, eventType, eventValue, source) {
        try {
            DataTrackerMgr.storeEventNow(featureModule, featureItem, eventType, eventValue, source)
        } catch (e) {
            console.warn("HIDDeviceMgr: usage event not recorded:", e)
        }
    }

    // Server report of a connection; the device becomes ready whatever it does.
    function _reportConnection() {
        try {
            NetworkMgr.connectDevice()
        } catch (e) {
            console.warn("HIDDeviceMgr: connection report failed:", e)
        }
    }

    // ---- connection ----

    function _plainMap(info) {
        const map = {}
        if (info) {
            for (const key in info)
                map[key] = info[key]
        }
        return map
    }

    function _onDeviceConnected(info, connected) {
        // A new object, so dependants are told even when nothing differs.
        deviceInfo = _plainMap(info)
        deviceConnected(info, connected)
        if (connected) {
            if (deviceReady)
                return
            const fields = [getDeviceName(), getDeviceSN(), getDeviceVersion(), getDevicePID(), getDeviceVID()]
            if (fields.indexOf(_missing) >= 0)
                return
            _runConnectionSequence()
        } else {
            _closeConnection()
        }
    }

    function _runConnectionSequence() {
        ConfigMgr.setDeviceScope(deviceScopeId())
        SystemBridge.updateMonitorDevice()
        pendingResetCheck = true
        _resetCheckTimer.restart()
        HIDHotplugManager.messageGet(attrs.reset_factory_settings)
        connectTime = new Date()
        _reportConnection()
        deviceReady = true
    }

    function _formatTime(date) {
        return Qt.formatDateTime(date, "yyyy-MM-dd HH:mm:ss")
    }

    function _connectionRecord(endTime) {
        return JSON.stringify({
            trackId: ConfigMgr.getValue("trackId"),
            startTime: _formatTime(connectTime),
            endTime: _formatTime(endTime),
            productSn: getDeviceSN(),
            productName: getDeviceName(),
            duration: endTime.getTime() - connectTime.getTime()
        })
    }

    function _closeConnection() {
        _recordEvent("", "", "", _connectionRecord(new Date()), "connected")
        deviceReady = false
        hasNewFirmware = false
        MessageBus.publishUpdateFirmwareDisconnected(true)
    }

    // ---- reports ----

    function _factoryReset(eventType, d0) {
        ConfigMgr.resetDeviceToDefaults()
        MessageBus.publishUpdateConfigMessage(true)
        _recordEvent("通用", "通用", eventType, d0, "hardware")
    }

    function _onResetCheckTimeout() {
        if (!pendingResetCheck)
            return
        console.log("查询恢复出厂标志(27)超时，直接查询设备信息")
        pendingResetCheck = false
        syncDeviceInfo()
    }

    function _onReport(attID, byteArray) {
        const id = Number(attID)
        messageReceived(id, byteArray)
        if (!byteArray || byteArray.length < 1)
            return
        const d0 = Number(byteArray[0])
        switch (id) {
        case attrs.mute:
            ConfigMgr.setValue("device_mute", d0 === 1)
            MessageBus.publishMuteState(d0)
            _recordEvent("话筒", "XLR输入", "静音", d0, "hardware")
            break
        case attrs.power:
            ConfigMgr.setValue("device_phantom", d0 === 1)
            MessageBus.publishPowerState(d0)
            _recordEvent("话筒", "XLR输入", "48V幻象电源", d0, "hardware")
            break
        case attrs.auto_gain:
            if (isK7()) {
                MessageBus.publishUpdateAutoGain(d0)
            } else {
                ConfigMgr.setValue("auto_gain_on", d0 === 1)
                MessageBus.publishUpdateAutoGainOn(d0)
            }
            _recordEvent("话筒", "XLR输入", "自动增益", d0, "hardware")
            break
        case attrs.listen_output:
            MessageBus.publishListenOutputState(d0)
            _recordEvent("监听", "监听", "监听输出", d0, "hardware")
            break
        case attrs.mic_gain:
            ConfigMgr.setValue("auto_gain", d0)
            MessageBus.publishUpdateMicGainLevel(d0)
            _recordEvent("话筒", "音频增强", "增益", d0, "hardware")
            break
        case attrs.listen_volume:
            ConfigMgr.setValue("device_dB", d0)
            MessageBus.publishListenVolumeLevel(d0)
            _recordEvent("监听", "监听", "监听音量", d0, "hardware")
            break
        case attrs.mic_listen_ratio:
            ConfigMgr.setValue("device_mic_ratio", d0)
            MessageBus.publishMicListenRatio(d0)
            _recordEvent("监听", "监听", "麦克风/电脑监听比", d0, "hardware")
            break
        case attrs.background_light_off:
            MessageBus.publishBackgroundLightMode(d0)
            _recordEvent("灯光", "背景", "模式", d0, "hardware")
            break
        case attrs.anti_noise:
            ConfigMgr.setValue("device_boom", d0 === 1)
            MessageBus.publishAntiNoiseState(d0)
            _recordEvent("话筒", "音频增强", "防破音", d0, "hardware")
            break
        case attrs.ai_jianzao:
            ConfigMgr.setValue("ai_jianzao", d0 !== 0)
            if (d0 !== 0)
                ConfigMgr.setValue("ai_jianzao_type", d0 - 1)
            MessageBus.publishAIJianzaoState(d0)
            _recordEvent("话筒", "音频增强", "AI降噪", d0, "hardware")
            break
        case attrs.other_light_off:
            ConfigMgr.setValue("color_bg_other_lighting", d0 === 1)
            ConfigMgr.setValue("color_bg_other_close_rgb", d0 === 1)
            MessageBus.publishUpdateOtherLightOff(d0)
            _recordEvent("通用", "通用", "其他灯光", d0, "hardware")
            break
        case attrs.reset_factory_settings:
            if (pendingResetCheck) {
                pendingResetCheck = false
                _resetCheckTimer.stop()
                if (d0 === 1)
                    _factoryReset("恢复出厂(重连检测)", d0)
                syncDeviceInfo()
            } else {
                _factoryReset("恢复出厂", d0)
            }
            break
        default:
            break
        }
    }

    Component.onCompleted: {
        HIDHotplugManager.deviceConnected.connect(_onDeviceConnected)
        HIDHotplugManager.messageReceived.connect(_onReport)
        HIDHotplugManager.upgradeFirmwareProgress.connect(upgradeFirmwareProgress)
        HIDHotplugManager.upgradeFirmwareSignal.connect(upgradeFirmwareSignal)
        deviceInfo = _plainMap(HIDHotplugManager.getDeviceInfo())
    }
}
