pragma Singleton
import QtQuick

// Publish/subscribe hub of the interface. Types are compared as texts;
// delivery is synchronous, in subscription order.
QtObject {
    id: bus

    readonly property var messageTypes: Object.freeze({
        CONFIG_CHANGED: "config_changed",
        APP_SELECTED: "app_selected",
        LISTEN_MODE_CHANGED: "listen_mode_changed",
        THEME_CHANGED: "theme_changed",
        LANGUAGE_CHANGED: "language_changed",
        UPDATE_DEVICE_DB: "update_device_dB",
        UPDATE_AUTO_GAIN: "update_auto_gain",
        UPDATE_AUTO_GAIN_ON: "update_auto_gain_on",
        UPDATE_OTHER_LIGHT_OFF: "update_other_light_off",
        AUTO_GAIN_LEVEL: "auto_gain_level",
        UPDATE_MIC_GAIN_LEVEL: "update_mic_gain_level",
        UPDATE_DEVICE_EQUALIZER_CURRENT: "update_device_equalizer_current",
        UPDATE_DEVICE_EQUALIZER_CURRENT_CHANGE_BY_TYPE: "update_device_equalizer_current_change_by_type",
        MUTE_STATE: "mute_state",
        POWER_STATE: "power_state",
        ANTI_NOISE_STATE: "anti_noise_state",
        LISTEN_OUTPUT_STATE: "listen_output_state",
        LISTEN_VOLUME_LEVEL: "listen_volume_level",
        MIC_LISTEN_RATIO: "mic_listen_ratio",
        UPDATE_FIRMWARE: "update_firmware",
        UPDATE_FIRMWARE_DISCONNECTED: "update_firmware_disconnected",
        SCREEN_POWER_STATE_CHANGED: "screen_power_state_changed",
        AI_JIANZAO_STATE: "ai_jianzao_state",
        BACKGROUND_LIGHT_MODE: "background_light_mode",
        UPDATE_CONFIG_MESSAGE: "update_config_message"
    })

    // type text -> array of callbacks
    property var _subscribers: ({})
    // Counts subscriptions and removals: who keeps what it read of the
    // lists reads them again when it changes.
    property int _subscriptionChanges: 0
    // Counts removals, so that a delivery looks a callback up again only
    // when one may have been removed while it ran.
    property int _removals: 0

    function subscribe(messageType, callback) {
        const type = String(messageType)
        if (!_subscribers.hasOwnProperty(type))
            _subscribers[type] = []
        // Replace rather than modify, so a delivery in progress keeps its list.
        _subscribers[type] = _subscribers[type].concat([callback])
        ++_subscriptionChanges
        console.log("订阅消息:", type, "订阅者数量:", _subscribers[type].length)
    }

    function unsubscribe(messageType, callback) {
        const type = String(messageType)
        if (!_subscribers.hasOwnProperty(type))
            return
        const list = _subscribers[type]
        const index = list.indexOf(callback)
        if (index < 0)
            return
        _subscribers[type] = list.slice(0, index).concat(list.slice(index + 1))
        ++_removals
        ++_subscriptionChanges
        console.log("取消订阅:", type, "剩余订阅者:", _subscribers[type].length)
    }

    function publish(messageType, data) {
        const type = typeof messageType === "string" ? messageType : String(messageType)
        const list = _subscribers[type]
        if (!list)
            return
        // Nothing runs before the first callback: only later ones may have
        // been removed during this delivery.
        const removals = list.length > 1 ? _removals : 0
        for (let i = 0; i < list.length; ++i) {
            const callback = list[i]
            // A callback removed by an earlier one (its listener destroyed) is skipped.
            if (i > 0 && _removals !== removals) {
                const current = _subscribers[type]
                if (!current || current.indexOf(callback) < 0)
                    continue
            }
            try {
                callback(type, data)
            } catch (e) {
                console.error("消息回调执行错误:", e)
            }
        }
    }

    function publishConfigChanged(key, value) { publish(messageTypes.CONFIG_CHANGED, { key: key, value: value }) }
    function publishAppSelected(app) { publish(messageTypes.APP_SELECTED, app) }
    function publishListenModeChanged(bundleIdentifier) { publish(messageTypes.LISTEN_MODE_CHANGED, bundleIdentifier) }
    function publishUpdateDeviceDdB(value) { publish(messageTypes.UPDATE_DEVICE_DB, value) }
    function publishUpdateAutoGain(value) { publish(messageTypes.UPDATE_AUTO_GAIN, value) }
    function publishUpdateAutoGainOn(value) { publish(messageTypes.UPDATE_AUTO_GAIN_ON, value) }
    function publishUpdateOtherLightOff(value) { publish(messageTypes.UPDATE_OTHER_LIGHT_OFF, value) }
    function publishAutoGainLevel(level) { publish(messageTypes.AUTO_GAIN_LEVEL, level) }
    function publishUpdateMicGainLevel(value) { publish(messageTypes.UPDATE_MIC_GAIN_LEVEL, value) }
    function publishUpdateDeviceEqualizerCurrent(value) { publish(messageTypes.UPDATE_DEVICE_EQUALIZER_CURRENT, value) }
    function publishUpdateDeviceEqualizerCurrentChangeByType(value) { publish(messageTypes.UPDATE_DEVICE_EQUALIZER_CURRENT_CHANGE_BY_TYPE, value) }
    function publishMuteState(value) { publish(messageTypes.MUTE_STATE, value) }
    function publishPowerState(value) { publish(messageTypes.POWER_STATE, value) }
    function publishAntiNoiseState(value) { publish(messageTypes.ANTI_NOISE_STATE, value) }
    function publishListenOutputState(value) { publish(messageTypes.LISTEN_OUTPUT_STATE, value) }
    function publishListenVolumeLevel(value) { publish(messageTypes.LISTEN_VOLUME_LEVEL, value) }
    function publishMicListenRatio(value) { publish(messageTypes.MIC_LISTEN_RATIO, value) }
    function publishUpdateFirmware(downloadUrl) { publish(messageTypes.UPDATE_FIRMWARE, downloadUrl) }
    function publishUpdateFirmwareDisconnected(value) {
        publish(messageTypes.UPDATE_FIRMWARE_DISCONNECTED, value === undefined ? true : value)
    }
    function publishScreenPowerStateChanged(value) { publish(messageTypes.SCREEN_POWER_STATE_CHANGED, value) }
    function publishAIJianzaoState(value) { publish(messageTypes.AI_JIANZAO_STATE, value) }
    function publishBackgroundLightMode(value) { publish(messageTypes.BACKGROUND_LIGHT_MODE, value) }
    function publishUpdateConfigMessage(value) { publish(messageTypes.UPDATE_CONFIG_MESSAGE, value) }
}
