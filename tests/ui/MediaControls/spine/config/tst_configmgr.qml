import QtQuick
import QtTest
import MediaControls
import VEXOVelmoraSettings
import VEXOVelmoraHIDHotplug

TestCase {
    id: testCase
    name: "ConfigMgr"

    property var published: []
    readonly property var recorder: function (type, data) {
        testCase.published = testCase.published.concat([{ type: type, data: data }])
    }

    function setModel(dpid) {
        // Connected but without identity: only the model changes.
        HIDHotplugManager.emitConnected(dpid === undefined ? {} : { dpid: dpid }, true)
    }

    function clearAllStores() {
        for (const scope of ["k7", "r40", "t90", ""]) {
            SettingsManager.setDeviceScope(scope)
            SettingsManager.clear()
        }
    }

    function storedIn(scope, key) {
        const previous = SettingsManager.deviceScope()
        SettingsManager.setDeviceScope(scope)
        const value = SettingsManager.contains(key) ? SettingsManager.getValue(key) : undefined
        SettingsManager.setDeviceScope(previous)
        return value
    }

    function init() {
        setModel()
        clearAllStores()
        ConfigMgr._load()
        published = []
        MessageBus.subscribe(MessageBus.messageTypes.UPDATE_CONFIG_MESSAGE, recorder)
    }

    function cleanup() {
        MessageBus.unsubscribe(MessageBus.messageTypes.UPDATE_CONFIG_MESSAGE, recorder)
    }

    function test_keysNameThemselves() {
        const names = Object.keys(ConfigMgr.keys)
        compare(names.length, 53)
        compare(ConfigMgr.keyOrder.length, 53)
        for (const k of names)
            compare(ConfigMgr.keys[k], k)
        compare(ConfigMgr.defaults.auto_app, 0.5)
        compare(ConfigMgr.defaults.device_equalizer_values.length, 7)
    }

    function test_defaultReadWritesNothing_data() {
        return [
            { tag: "auto_gain", key: "auto_gain", value: 15 },
            { tag: "device_dB", key: "device_dB", value: 3 },
            { tag: "share_data", key: "share_data", value: true },
            { tag: "general_rate", key: "general_rate", value: "48" },
            { tag: "trackId", key: "trackId", value: "trackId" },
            { tag: "device_boom_value", key: "device_boom_value", value: -45 },
            { tag: "device_compressor_value", key: "device_compressor_value", value: -45 },
            { tag: "brightness", key: "color_bg_other_brightness", value: 0.5 },
            { tag: "bln_type", key: "color_bg_bln_type", value: 1 },
            { tag: "eq_current", key: "device_equalizer_current",
              value: '{"name":"原声","type":0,"value":[2,1,0,0,0,0,0,1,2,1,0,0],"img":"icons/gbz.svg"}' },
            { tag: "palette", key: "color_picker_preset_colors", list: true,
              value: ["#FF0000", "#FF7F00", "#FBFC00", "#00FC00", "#00FCFD", "#0000FF", "#FF00FF", "#FFFFFF"] },
            { tag: "static_gradient", key: "color_bg_static_illusory_color", list: true,
              value: ["#FDE725", "#27FFDE", "#FDE725"] },
            { tag: "wave_gradient", key: "color_bg_wave_color", list: true,
              value: ["#B5F701", "#9101FF", "#00FF00"] },
            { tag: "input_gradient", key: "color_bg_input_illusory_color", list: true,
              value: ["#00FF00", "#FF9900", "#FF0000"] },
            { tag: "appList", key: "appList", list: true, value: [] }
        ]
    }

    function test_defaultReadWritesNothing(row) {
        const value = row.list ? ConfigMgr.getStringList(row.key) : ConfigMgr.getValue(row.key)
        compare(value, row.value)
        verify(!SettingsManager.contains(row.key), "default must not be stored")
    }

    function test_builtInPresets() {
        const presets = ConfigMgr.defaults.device_equalizer_values.map(function (t) { return JSON.parse(t) })
        compare(presets.map(function (p) { return p.type }), [0, 0, 1, 2, 0, 0, 0])
        compare(presets[3], { name: "低切150Hz", type: 2, value: [-6, -3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0], img: "icons/dq.svg" })
        compare(presets[6].value, [-1, 0, 4, 2, 0, 0, 0, 1, 1, 0, 0, 0])
        for (const p of presets)
            compare(p.value.length, 12, p.name)
        compare(ConfigMgr.color_wave_send_colors.length, 12)
        compare(ConfigMgr.color_wave_send_colors[0], "#20E020")
        compare(ConfigMgr.color_illusory_color_list2[1], ["#5D36FA", "#E720F9", "#5D36FA"])
        compare(ConfigMgr.color_illusory_color_list3[2], ["#E02903", "#FDE725", "#E02903"])
    }

    function test_modelRanges_data() {
        return [
            { tag: "none", dpid: undefined, r: [0, 18, 18, 0, 13, 13], dB: 3 },
            { tag: "k7", dpid: 0x9829, r: [1, 30, 29, 1, 30, 29], dB: 22 },
            { tag: "r40", dpid: 0x1396, r: [0, 18, 18, 0, 13, 13], dB: 3 },
            { tag: "t90", dpid: 0x1397, r: [0, 18, 18, 0, 13, 13], dB: 3 }
        ]
    }

    function test_modelRanges(row) {
        setModel(row.dpid)
        compare([ConfigMgr.auto_gain_min, ConfigMgr.auto_gain_max, ConfigMgr.auto_gain_count,
                 ConfigMgr.auto_device_min, ConfigMgr.auto_device_max, ConfigMgr.auto_device_count], row.r)
        compare([ConfigMgr.auto_app_min, ConfigMgr.auto_app_max], [0, 1])
        compare(ConfigMgr.defaults.device_dB, row.dB)
    }

    function test_cachedValueWinsOverLaterDefault() {
        SettingsManager.setValue("mix_dB", 0.3)
        compare(ConfigMgr.getValue("mix_dB", 0.5), 0.3)
        compare(ConfigMgr.getValue("mix_dB", 0.9), 0.3)
        compare(ConfigMgr.getValue("com.x_dB", 0.5), 0.5)
        compare(ConfigMgr.getValue("com.x_dB", 0.9), 0.5)
        verify(!SettingsManager.contains("com.x_dB"))
    }

    function test_setValueStoresInTheKeysStore() {
        ConfigMgr.setDeviceScope("r40")
        ConfigMgr.setValue("auto_gain", 9)
        ConfigMgr.setValue("general_rate", "96")
        compare(storedIn("r40", "auto_gain"), 9)
        compare(storedIn("", "auto_gain"), undefined)
        compare(SettingsManager.getValue("general_rate"), "96")
        compare(ConfigMgr.getValue("auto_gain"), 9)
    }

    function test_removeValue() {
        const key = "color_bg_wave_color_"
        ConfigMgr.setStringList(key, ["#010203", "#040506", "#070809"])
        compare(ConfigMgr.getStringList(key, []), ["#010203", "#040506", "#070809"])
        ConfigMgr.removeValue(key)
        verify(!SettingsManager.contains(key))
        compare(ConfigMgr.getStringList(key, []), undefined)
        compare(ConfigMgr.getValue(key, "x"), undefined)

        ConfigMgr.setValue("auto_gain", 4)
        ConfigMgr.removeValue("auto_gain")
        verify(!SettingsManager.contains("auto_gain"))
        compare(ConfigMgr.getValue("auto_gain"), 15)
    }

    function test_stringListEditsStoreWholeListAndSpareDefaults() {
        ConfigMgr.addStringList("appList", "a")
        ConfigMgr.addStringList("appList", "b")
        ConfigMgr.addStringList("appList", "c")
        ConfigMgr.removeStringListIndex("appList", 0)
        ConfigMgr.replaceStringListIndex("appList", 1, "z")
        compare(SettingsManager.getStringList("appList"), ["b", "z"])
        compare(ConfigMgr.getStringList("appList"), ["b", "z"])

        const mine = ConfigMgr.getStringList("color_bg_bln_cyc_color")
        mine[0] = "#123456"          // a caller's copy, not the cache
        ConfigMgr.replaceStringListIndex("color_bg_bln_cyc_color", 6, "#000000")
        compare(ConfigMgr.getStringList("color_bg_bln_cyc_color")[0], "#FF0000")
        compare(ConfigMgr.defaults.color_bg_bln_cyc_color[6], "#8000FF")
        compare(ConfigMgr.defaults.appList.length, 0)
    }

    function test_scopeSwitch() {
        SettingsManager.setDeviceScope("r40")
        SettingsManager.setValue("auto_gain", 7)
        SettingsManager.setDeviceScope("")
        compare(ConfigMgr.getValue("auto_gain"), 15)

        ConfigMgr.setDeviceScope("r40")
        compare(SettingsManager.deviceScope(), "r40")
        compare(ConfigMgr.getValue("auto_gain"), 7)
        compare(published, [{ type: "update_config_message", data: "r40" }])

        ConfigMgr.setDeviceScope("r40")
        compare(published.length, 1)

        ConfigMgr.setDeviceScope("")
        compare(ConfigMgr.getValue("auto_gain"), 15)
        compare(published.length, 2)
        compare(published[1].data, "")
    }

    function test_reloadDropsValuesOfOtherKeys() {
        SettingsManager.setValue("mix_dB", 0.3)
        compare(ConfigMgr.getValue("mix_dB", 0.5), 0.3)
        SettingsManager.setValue("mix_dB", 0.7)
        ConfigMgr.setDeviceScope("t90")
        compare(ConfigMgr.getValue("mix_dB", 0.5), 0.7)
    }

    function test_resetToDefaults() {
        setModel(0x1397)
        SettingsManager.setDeviceScope("r40")
        SettingsManager.setValue("auto_gain", 5)
        SettingsManager.setDeviceScope("")
        ConfigMgr.setDeviceScope("t90")
        setModel(0x9829)  // reset takes the model connected at that moment

        ConfigMgr.setStringList("appList", ["{\"id\":1}"])
        ConfigMgr.setValue("listen", "ch1")
        ConfigMgr.setValue("share_data", false)
        ConfigMgr.setValue("auto_install", false)
        ConfigMgr.setValue("trackId", "abc123")
        ConfigMgr.setValue("auto_gain", 3)
        ConfigMgr.setValue("device_dB", 9)
        ConfigMgr.setValue("general_hotkey_type", 2)
        ConfigMgr.addStringList("device_equalizer_values", "{\"name\":\"mine\"}")
        ConfigMgr.setStringList("color_bg_wave_color_", ["#111111", "#222222", "#333333"])
        SettingsManager.setValue("language", "en_US")
        SettingsManager.setValue("mix_dB", 0.2)
        SettingsManager.setValue("listen_monitor", true)
        SettingsManager.setValue("com.app_mix", true)
        SettingsManager.setValue("device_mix", true)
        SettingsManager.setValue("device_monitor", true)
        published = []

        ConfigMgr.resetDeviceToDefaults()

        compare(published.length, 0, "the caller publishes the reload")
        compare(SettingsManager.getStringList("appList"), ["{\"id\":1}"])
        compare(SettingsManager.getValue("listen"), "ch1")
        compare(SettingsManager.getValue("share_data"), false)
        compare(SettingsManager.getValue("auto_install"), false)
        compare(SettingsManager.getValue("language"), "en_US")
        compare(SettingsManager.getValue("trackId"), "trackId")
        compare(SettingsManager.getValue("general_hotkey_type"), 0)
        compare(SettingsManager.getValue("auto_gain"), 15)
        compare(SettingsManager.getValue("device_dB"), 22)
        compare(SettingsManager.getStringList("device_equalizer_values").length, 7)
        compare(SettingsManager.getValue("device_mix"), false)
        compare(SettingsManager.getValue("device_monitor"), false)
        for (const gone of ["mix_dB", "listen_monitor", "com.app_mix"])
            verify(!SettingsManager.contains(gone), gone)
        compare(SettingsManager.getStringList("color_bg_wave_color_"), ["#111111", "#222222", "#333333"])
        compare(storedIn("r40", "auto_gain"), 5)
        compare(storedIn("k7", "auto_gain"), undefined)

        compare(ConfigMgr.getValue("device_dB"), 22)
        compare(ConfigMgr.getValue("trackId"), "trackId")
        compare(ConfigMgr.getValue("mix_dB", ConfigMgr.defaults.auto_app), 0.5)
        compare(ConfigMgr.getStringList("appList"), ["{\"id\":1}"])
    }

    function test_rgbToHex_data() {
        return [
            { tag: "preset", c: [253, 231, 37], hex: "#FDE725" },
            { tag: "clamped", c: [-3, 300, 127.5], hex: "#00FF80" },
            { tag: "rounded", c: [0.4, 0.5, 15.49], hex: "#00010F" }
        ]
    }

    function test_rgbToHex(row) {
        compare(ConfigMgr.rgbToHex(row.c[0], row.c[1], row.c[2]), row.hex)
    }
}
