pragma Singleton
import QtQuick
import VEXOVelmoraSettings

// Configuration keys with their defaults, the ranges of the connected model,
// and a cache in front of SettingsManager. Defaults are never written at load.
QtObject {
    id: config

    // Keys in the order loading and resetting walk them.
    readonly property var keyOrder: Object.freeze([
        "appList", "listen", "share_data", "auto_install", "auto_install_path",
        "color_picker_preset_colors",
        "auto_gain", "auto_gain_on", "color_bg_other_lighting",
        "device_mute", "device_phantom", "device_boom", "device_boom_value",
        "device_equalizer", "device_equalizer_current", "device_equalizer_current_index",
        "device_equalizer_values", "device_mic_ratio", "device_dB",
        "color_bg_effect", "color_bg_static_type", "color_bg_static_single_color",
        "color_bg_static_illusory_color_index", "color_bg_static_illusory_color",
        "color_bg_bln_type", "color_bg_bln_single_color", "color_bg_bln_cyc_color",
        "color_bg_wave_type", "color_bg_wave_color", "color_bg_wave_dir_index",
        "color_bg_input_illusory_color_index", "color_bg_input_illusory_color",
        "color_bg_input_illusory_dir_index",
        "color_bg_knob_gain_color", "color_bg_knob_volume_color",
        "color_bg_knob_mic_ratio_color", "color_bg_knob_mute_color",
        "color_bg_other_brightness", "color_bg_other_close_lighting", "color_bg_other_close_rgb",
        "audio_enhancement_index", "ai_jianzao", "ai_jianzao_type",
        "device_compressor", "device_compressor_value",
        "general_hotkey_type", "general_hotkey_value_app", "general_hotkey_value_url",
        "general_hotkey_value_key", "general_rate", "accessKey", "trackId",
        "upgradeFirmwareFilePath"
    ])

    // Each key's constant is its own name.
    readonly property var keys: {
        const k = {}
        for (let i = 0; i < keyOrder.length; ++i)
            k[keyOrder[i]] = keyOrder[i]
        return Object.freeze(k)
    }

    // Ranges that follow the connected model.
    readonly property bool _k7: HIDDeviceMgr.isK7()
    readonly property int auto_gain_min: _k7 ? 1 : 0
    readonly property int auto_gain_max: _k7 ? 30 : 18
    readonly property int auto_gain_count: auto_gain_max - auto_gain_min
    readonly property int auto_device_min: _k7 ? 1 : 0
    readonly property int auto_device_max: _k7 ? 30 : 13
    readonly property int auto_device_count: auto_device_max - auto_device_min
    readonly property int auto_app_min: 0
    readonly property int auto_app_max: 1

    readonly property var rate_list: Object.freeze(["44.1", "48", "88.2", "96", "176.4", "192"])

    function rgbToHex(r, g, b) {
        function part(v) {
            const n = Math.min(255, Math.max(0, Math.round(Number(v))))
            const h = (isNaN(n) ? 0 : n).toString(16).toUpperCase()
            return h.length < 2 ? "0" + h : h
        }
        return "#" + part(r) + part(g) + part(b)
    }

    function _colors(triples) {
        return Object.freeze(triples.map(function (c) { return rgbToHex(c[0], c[1], c[2]) }))
    }

    readonly property var color_illusory_color_list: Object.freeze([
        _colors([[253, 231, 37], [39, 255, 222], [253, 231, 37]]),
        _colors([[93, 54, 250], [231, 32, 249], [93, 54, 250]]),
        _colors([[224, 41, 3], [253, 231, 37], [224, 41, 3]])
    ])
    readonly property var color_illusory_color_list2: Object.freeze([
        _colors([[0, 255, 0], [255, 153, 0], [255, 0, 0]]),
        color_illusory_color_list[1],
        color_illusory_color_list[2]
    ])
    readonly property var color_illusory_color_list3: Object.freeze([
        _colors([[181, 247, 1], [145, 1, 255], [0, 255, 0]]),
        color_illusory_color_list[1],
        color_illusory_color_list[2]
    ])
    readonly property var color_wave_send_colors: _colors([
        [32, 224, 32], [100, 250, 1], [181, 247, 1], [212, 109, 1], [215, 68, 93], [215, 68, 182],
        [145, 1, 255], [54, 98, 255], [32, 182, 224], [0, 255, 196], [0, 255, 101], [0, 255, 0]
    ])

    // Built-in equalizer presets as compact JSON texts (name, type, value, img).
    function _preset(name, type, value, img) {
        return JSON.stringify({ name: name, type: type, value: value, img: img })
    }
    readonly property var equalizer_presets: Object.freeze([
        _preset("原声", 0, [2, 1, 0, 0, 0, 0, 0, 1, 2, 1, 0, 0], "icons/gbz.svg"),
        _preset("人声增强", 0, [4, 2, 0, 0, -2, 0, 4, 2, 0, -3, -2, 1], "icons/rs.svg"),
        _preset("低切75Hz", 1, [-3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0], "icons/dq.svg"),
        _preset("低切150Hz", 2, [-6, -3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0], "icons/dq.svg"),
        _preset("平坦", 0, [0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0], "icons/pt.svg"),
        _preset("中频增强", 0, [0, 0, 1, 2, 3, 3, 2, 1, 1, 0, 0, 0], "icons/zp.svg"),
        _preset("低中频增强", 0, [-1, 0, 4, 2, 0, 0, 0, 1, 1, 0, 0, 0], "icons/dzp.svg")
    ])

    readonly property var defaults: Object.freeze({
        appList: Object.freeze([]),
        listen: "listen",
        share_data: true,
        auto_install: true,
        auto_install_path: "",
        color_picker_preset_colors: Object.freeze(["#FF0000", "#FF7F00", "#FBFC00", "#00FC00",
                                                   "#00FCFD", "#0000FF", "#FF00FF", "#FFFFFF"]),
        auto_gain: 15,
        auto_gain_on: false,
        color_bg_other_lighting: false,
        device_mute: false,
        device_phantom: false,
        device_boom: false,
        device_boom_value: -45,
        device_equalizer: false,
        device_equalizer_current: equalizer_presets[0],
        device_equalizer_current_index: 0,
        device_equalizer_values: equalizer_presets,
        device_mic_ratio: 13,
        device_dB: _k7 ? 22 : 3,
        color_bg_effect: 2,
        color_bg_static_type: 0,
        color_bg_static_single_color: "#FF8C00",
        color_bg_static_illusory_color_index: 0,
        color_bg_static_illusory_color: color_illusory_color_list[0],
        color_bg_bln_type: 1,
        color_bg_bln_single_color: "#FF8C00",
        color_bg_bln_cyc_color: Object.freeze(["#FF0000", "#FF7F00", "#FFFF00", "#00FF00",
                                               "#00FFFF", "#0000FF", "#8000FF"]),
        color_bg_wave_type: 0,
        color_bg_wave_color: color_illusory_color_list3[0],
        color_bg_wave_dir_index: 1,
        color_bg_input_illusory_color_index: 0,
        color_bg_input_illusory_color: color_illusory_color_list2[0],
        color_bg_input_illusory_dir_index: 1,
        color_bg_knob_gain_color: "#00FF00",
        color_bg_knob_volume_color: "#FFFF00",
        color_bg_knob_mic_ratio_color: "#0000FF",
        color_bg_knob_mute_color: "#FF0000",
        color_bg_other_brightness: 0.5,
        color_bg_other_close_lighting: false,
        color_bg_other_close_rgb: false,
        audio_enhancement_index: 0,
        ai_jianzao: false,
        ai_jianzao_type: 0,
        device_compressor: false,
        device_compressor_value: -45,
        general_hotkey_type: 0,
        general_hotkey_value_app: "",
        general_hotkey_value_url: "",
        general_hotkey_value_key: "",
        general_rate: "48",
        accessKey: "accessKey",
        trackId: "trackId",
        upgradeFirmwareFilePath: "",
        auto_app: 0.5
    })

    // key -> value read or written since the last load
    property var _cache: ({})

    function _defaultOf(key) {
        return (keyOrder.indexOf(key) >= 0 || key === "auto_app") ? defaults[key] : undefined
    }

    function _plain(value) {
        // Lists from the store arrive as sequences; keep plain arrays.
        if (value !== null && typeof value === "object" && typeof value.length === "number"
                && !(value instanceof ArrayBuffer))
            return Array.prototype.slice.call(value)
        return value
    }

    function _copy(value) {
        return Array.isArray(value) ? value.slice() : value
    }

    function getValue(key, defaultValue) {
        if (_cache.hasOwnProperty(key))
            return _copy(_cache[key])
        const fallback = defaultValue === undefined ? _defaultOf(key) : defaultValue
        const value = _plain(SettingsManager.getValue(key, fallback))
        _cache[key] = value
        return _copy(value)
    }

    function setValue(key, value) {
        _cache[key] = _plain(value)
        console.log("设置配置:", key, value)
        SettingsManager.setValue(key, value)
    }

    function getStringList(key, defaultList) {
        if (_cache.hasOwnProperty(key))
            return _copy(_cache[key])
        const fallback = defaultList === undefined ? _defaultOf(key) : defaultList
        const value = _plain(SettingsManager.getStringList(key, fallback === undefined ? [] : fallback))
        _cache[key] = value
        return _copy(value)
    }

    function setStringList(key, list) {
        const value = _plain(list) || []
        _cache[key] = value
        console.log("设置字符串列表配置:", key, value)
        SettingsManager.setStringList(key, value)
    }

    function _cachedList(key) {
        const list = _cache[key]
        return Array.isArray(list) ? list : []
    }

    function addStringList(key, value) {
        setStringList(key, _cachedList(key).concat([value]))
    }

    function removeStringListIndex(key, index) {
        const list = _cachedList(key).slice()
        if (index >= 0 && index < list.length)
            list.splice(index, 1)
        setStringList(key, list)
    }

    function replaceStringListIndex(key, index, value) {
        const list = _cachedList(key).slice()
        if (index >= 0 && index < list.length)
            list[index] = value
        setStringList(key, list)
    }

    function removeValue(key) {
        _cache[key] = _defaultOf(key)
        SettingsManager.removeValue(key)
    }

    function _load() {
        const cache = {}
        for (let i = 0; i < keyOrder.length; ++i) {
            const key = keyOrder[i]
            const def = defaults[key]
            cache[key] = Array.isArray(def)
                ? _plain(SettingsManager.getStringList(key, def))
                : _plain(SettingsManager.getValue(key, def))
        }
        _cache = cache
    }

    function setDeviceScope(deviceId) {
        const id = deviceId === undefined || deviceId === null ? "" : String(deviceId)
        if (SettingsManager.deviceScope() === id)
            return
        console.log("切换设备配置作用域:", id)
        SettingsManager.setDeviceScope(id)
        _load()
        MessageBus.publishUpdateConfigMessage(id)
    }

    readonly property var _keptAtReset: ["appList", "listen", "share_data", "auto_install"]

    function resetDeviceToDefaults() {
        console.log("重置设备为默认值")
        for (let i = 0; i < keyOrder.length; ++i) {
            const key = keyOrder[i]
            if (_keptAtReset.indexOf(key) >= 0)
                continue
            const def = defaults[key]
            if (Array.isArray(def))
                SettingsManager.setStringList(key, def)
            else
                SettingsManager.setValue(key, def)
        }
        SettingsManager.setValue("device_monitor", false)
        SettingsManager.setValue("device_mix", false)
        const all = SettingsManager.getAllKeys()
        for (let j = 0; j < all.length; ++j) {
            const key = all[j]
            if (key.startsWith("device_"))
                continue
            if (key.endsWith("_dB") || key.endsWith("_monitor") || key.endsWith("_mix")) {
                console.log("复位通道配置:", key)
                SettingsManager.removeValue(key)
            }
        }
        _load()
    }

    Component.onCompleted: {
        console.log("初始化配置管理器")
        _load()
    }
}
