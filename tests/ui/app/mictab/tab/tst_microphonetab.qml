import QtQuick
import QtTest
import MediaControls
import VEXOVelmora
import VEXOVelmoraSettings
import VEXOVelmoraTracker
import VEXOVelmoraSystemBridge
import VEXOVelmoraHIDHotplug
import VEXOVelmoraTranslation

TestCase {
    id: tc
    name: "MicrophoneTab"
    width: 500
    height: 900
    visible: true
    when: windowShown

    readonly property int k7: 0x9829
    readonly property int r40: 0x1396
    readonly property int t90: 0x1397

    property var published: []

    Component {
        id: tabComp
        MicrophoneTab { width: 450; height: 900 }
    }

    // Records every message the tab publishes or receives on the bus.
    MessageListener {
        messageTypes: [MessageBus.messageTypes.UPDATE_MIC_GAIN_LEVEL,
                       MessageBus.messageTypes.UPDATE_AUTO_GAIN,
                       MessageBus.messageTypes.UPDATE_CONFIG_MESSAGE,
                       MessageBus.messageTypes.UPDATE_DEVICE_EQUALIZER_CURRENT_CHANGE_BY_TYPE]
        onMessage: function (type, data) { tc.published.push({ type: String(type), data: data }) }
    }

    function init() {
        SettingsManager.clear()
        ConfigMgr._load()
        HIDDeviceMgr._sendCache = ({})
        HIDHotplugManager.clearSent()
        SystemBridge.resetCalls()
        TranslationManager.setMarking("")
        clearEvents()
        published = []
    }

    function cleanup() {
        HIDDeviceMgr.deviceInfo = ({})
    }

    // ---- helpers ----

    function clearEvents() {
        let rows = DataTrackerManager.queryEvents(0)
        while (rows.length > 0) {
            DataTrackerManager.deleteByIds(rows.map(function (r) { return r.id }))
            rows = DataTrackerManager.queryEvents(0)
        }
    }

    // Software events, oldest first, as "item/type=value".
    function events() {
        return DataTrackerManager.queryEvents(0).reverse()
            .filter(function (e) { return e.source === "software" })
            .map(function (e) {
                compare(e.featureModule, "话筒")
                return e.featureItem + "/" + e.eventType + "=" + e.eventValue
            })
    }

    // Flushes the send cache and returns what reached the device as "id:[bytes]".
    function sends() {
        HIDDeviceMgr._flush()
        return HIDHotplugManager.sent.map(function (s) { return s.id + ":" + JSON.stringify(s.bytes) })
    }

    function publishedOf(type) {
        return published.filter(function (m) { return m.type === type }).map(function (m) { return m.data })
    }

    function makeTab(dpid, stored) {
        HIDDeviceMgr.deviceInfo = { dpid: dpid, name: "Mic", sn: "SN1" }
        for (const key in stored)
            ConfigMgr.setValue(key, stored[key])
        const tab = createTemporaryObject(tabComp, tc)
        verify(tab)
        verify(waitForRendering(tab, 30000), "the tab is laid out and drawn")
        HIDHotplugManager.clearSent()
        SystemBridge.resetCalls()
        clearEvents()
        published = []
        return tab
    }

    function handleX(slider, value) {
        const v = (value - slider.from) / (slider.to - slider.from)
        return slider.leftPadding + v * (slider.availableWidth - 14) + 7
    }

    // Presses the handle at `from`, moves step by step through `path`, optionally releases.
    function drag(slider, from, path, release) {
        const y = slider.height / 2
        mousePress(slider, handleX(slider, from), y)
        for (let i = 0; i < path.length; ++i)
            mouseMove(slider, handleX(slider, path[i]), y)
        if (release !== false)
            mouseRelease(slider, handleX(slider, path[path.length - 1]), y)
    }

    function stored(key) {
        return SettingsManager.getValue(key, "absent")
    }

    function report(attId, d0) {
        HIDDeviceMgr._onReport(attId, [d0])
    }

    // ---- gain ----

    function test_gainDragStoresPublishesAndSends() {
        const tab = makeTab(r40, { auto_gain: 15 })
        const slider = tab.autoGainSlider
        compare(slider.value, 15)
        drag(slider, 15, [16, 17])
        compare(stored("auto_gain"), 17)
        compare(publishedOf("update_mic_gain_level"), [16, 17])
        const gain = sends().filter(function (s) { return s.startsWith("5:") })
        compare(gain[gain.length - 1], "5:[17]")
        compare(events(), ["XLR输入/增益=17"])
        verify(!slider.isManually)
    }

    function test_gainReportFollowsOnlyWhenNotHeld() {
        const tab = makeTab(r40, { auto_gain: 10 })
        const slider = tab.autoGainSlider
        drag(slider, 10, [11], false)
        report(5, 3)
        compare(slider.value, 11)
        mouseRelease(slider, handleX(slider, 11), slider.height / 2)
        report(5, 4)
        compare(slider.value, 4)
        // A report moves the slider without sending or recording anything of the page's own.
        compare(sends(), ["5:[11]"])
        compare(events(), ["XLR输入/增益=11"])
    }

    function test_gainTip_data() {
        return [
            { tag: "K7 lowest", dpid: k7, value: 1, text: "1%" },
            { tag: "K7 step 15", dpid: k7, value: 15, text: "49%" },
            { tag: "K7 highest", dpid: k7, value: 30, text: "100%" },
            { tag: "R40 lowest", dpid: r40, value: 0, text: "1%" },
            { tag: "R40 step 9", dpid: r40, value: 9, text: "51%" },
            { tag: "T90 highest", dpid: t90, value: 18, text: "100%" },
        ]
    }
    function test_gainTip(data) {
        const tab = makeTab(data.dpid, {})
        const slider = tab.autoGainSlider
        compare(slider.from, data.dpid === k7 ? 1 : 0)
        compare(slider.to, data.dpid === k7 ? 30 : 18)
        compare(slider.formatedValueFunc(data.value), data.text)
    }

    // ---- switches ----

    function test_switchToggle_data() {
        return [
            { tag: "mute", dpid: r40, sw: "muteSwitch", key: "device_mute", send: ["1:[1]"],
              events: ["XLR输入/静音=true"], custom: false },
            { tag: "48V", dpid: k7, sw: "powerSwitch", key: "device_phantom", send: ["2:[1]"],
              events: ["XLR输入/48V幻象电源=true"], custom: false },
            { tag: "auto gain", dpid: r40, sw: "autoGainSwitch", key: "auto_gain_on", send: ["3:[1]"],
              events: ["XLR输入/自动增益=true"], custom: false },
            { tag: "AI", dpid: t90, sw: "aiNoiseSwitch", key: "ai_jianzao", send: ["24:[1]"],
              events: ["音频增强/AI降噪=1"], custom: true },
            { tag: "clipping R40", dpid: r40, sw: "fanbaoYinSwitch", key: "device_boom", send: ["23:[1]"],
              events: ["音频增强/防爆音开关=true"], custom: true },
            { tag: "clipping K7", dpid: k7, sw: "antiNoiseSwitch", key: "device_boom", send: ["23:[1]"],
              events: ["音频增强/防爆音=true"], custom: false },
            { tag: "compressor", dpid: r40, sw: "yasuoQiSwitch", key: "device_compressor", send: [],
              events: ["音频增强/压缩器开关=true"], custom: true, bridge: 1 },
        ]
    }
    function test_switchToggle(data) {
        const tab = makeTab(data.dpid, { audio_enhancement_index: 2 })
        const sw = tab[data.sw]
        verify(sw.visible)
        verify(!sw.checked)
        mouseClick(sw)
        verify(sw.checked)
        compare(stored(data.key), true)
        compare(sends(), data.send)
        compare(events(), data.events)
        compare(stored("audio_enhancement_index"), data.custom ? 4 : 2)
        compare(tab.selectRowType.selectIndex, data.custom ? 4 : 2)
        compare(SystemBridge.updates, data.bridge || 0)

        // Off again sends the off value and records the new state; the
        // click moved the layout, so the switch is clicked where it is drawn.
        verify(waitForRendering(tab, 30000))
        mouseClick(sw)
        compare(stored(data.key), false)
        if (data.send.length > 0)
            compare(sends()[1], data.send[0].replace("[1]", "[0]"))
    }

    function test_deviceReportMovesSwitchSilently_data() {
        return [
            { tag: "mute", dpid: r40, sw: "muteSwitch", att: 1 },
            { tag: "48V", dpid: k7, sw: "powerSwitch", att: 2 },
            { tag: "auto gain", dpid: t90, sw: "autoGainSwitch", att: 3 },
            { tag: "clipping R40", dpid: r40, sw: "fanbaoYinSwitch", att: 23 },
            { tag: "clipping K7", dpid: k7, sw: "antiNoiseSwitch", att: 23 },
        ]
    }
    function test_deviceReportMovesSwitchSilently(data) {
        const tab = makeTab(data.dpid, {})
        report(data.att, 1)
        verify(tab[data.sw].checked)
        report(data.att, 0)
        verify(!tab[data.sw].checked)
        compare(sends(), [])
        compare(events(), [])
        compare(tab.selectRowType.selectIndex, 0)
    }

    function test_modelRows() {
        const k = makeTab(k7, {})
        verify(k.powerSwitch.visible && k.antiNoiseSwitch.visible)
        verify(!k.autoGainSwitch.visible && !k.selectRowType.visible && !k.fanbaoYinSwitch.visible)
        verify(findChild(k, "autoGainStartButton").visible)
        const r = makeTab(r40, {})
        verify(!r.powerSwitch.visible && !r.antiNoiseSwitch.visible)
        verify(r.autoGainSwitch.visible && r.selectRowType.visible && r.yasuoQiSwitch.visible)
        const other = makeTab(0x1234, {})
        verify(!other.powerSwitch.visible && !other.antiNoiseSwitch.visible && !other.selectRowType.visible)
        verify(findChild(other, "equalizerEntry").visible)
    }

    function test_k7StartPublishesAutoGain() {
        const tab = makeTab(k7, {})
        mouseClick(findChild(tab, "autoGainStartButton"))
        compare(publishedOf("update_auto_gain"), [true])
        compare(events(), ["XLR输入/自动增益=1"])
        compare(sends(), [])
    }

    // ---- AI level, clipping threshold, compressor level ----

    function test_aiLevelButton() {
        const tab = makeTab(r40, { ai_jianzao: true, ai_jianzao_type: 0, audio_enhancement_index: 1 })
        verify(tab.noiseSelect2.visible)
        mouseClick(findChild(tab, "aiLevelButton1"))
        compare(tab.noiseSelect2.selectIndex, 1)
        compare(stored("ai_jianzao_type"), 1)
        compare(sends(), ["24:[2]"])
        compare(events(), ["音频增强/AI降噪=2"])
        compare(stored("audio_enhancement_index"), 4)
    }

    function test_clippingSlider() {
        const tab = makeTab(r40, { device_boom: true, audio_enhancement_index: 0 })
        const slider = tab.fanbaoYinSlider
        // The stored default -45 lies below the range and shows at its left end.
        compare(slider.value, -40)
        drag(slider, -40, [-35, -30], false)
        compare(tab.selectRowType.selectIndex, 4)
        compare(stored("device_boom_value"), "absent")
        // Each step goes to the device as a signed byte while the handle is held.
        compare(sends().filter(function (s) { return s.startsWith("25:") }).pop(), "25:[226]")
        mouseRelease(slider, handleX(slider, -30), slider.height / 2)
        compare(stored("device_boom_value"), -30)
        compare(events(), ["音频增强/防爆音=-30"])
    }

    function test_compressorSliderAppliesOnRelease() {
        const tab = makeTab(r40, { device_compressor: true, device_compressor_value: -20, audio_enhancement_index: 3 })
        const slider = tab.yasuoQiSlider
        drag(slider, -20, [-14, -10], false)
        compare(tab.selectRowType.selectIndex, 4)
        compare(SystemBridge.updates, 0)
        compare(stored("device_compressor_value"), -20)
        mouseRelease(slider, handleX(slider, -10), slider.height / 2)
        compare(stored("device_compressor_value"), -10)
        compare(SystemBridge.updates, 1)
        compare(sends(), [])
        compare(events(), ["音频增强/压缩器=-10"])
    }

    // ---- presets ----

    function test_presetClick_data() {
        const eq1 = ConfigMgr.defaults.device_equalizer_values[1]
        return [
            { tag: "Acoustic", index: 0, send: ["23:[0]", "24:[0]"], ai: false, aiType: 1, boom: false,
              boomValue: -20, comp: false, compValue: -40, eq: false },
            { tag: "Podcast", index: 1, send: ["23:[1]", "24:[2]", "25:[251]"], ai: true, aiType: 1, boom: true,
              boomValue: -5, comp: true, compValue: -10, eq: true, eqCurrent: eq1 },
            { tag: "Game", index: 2, send: ["23:[1]", "24:[2]", "25:[252]"], ai: true, aiType: 1, boom: true,
              boomValue: -4, comp: true, compValue: -15, eq: false },
            { tag: "Live", index: 3, send: ["23:[1]", "24:[1]", "25:[253]"], ai: true, aiType: 0, boom: true,
              boomValue: -3, comp: true, compValue: -18, eq: true, eqCurrent: eq1 },
        ]
    }
    function test_presetClick(data) {
        // Start from the opposite of the preset so every switch moves; AI level strong.
        const tab = makeTab(r40, { ai_jianzao: !data.ai, ai_jianzao_type: 1, device_boom: !data.boom,
                                   device_compressor: !data.comp, device_equalizer: !data.eq,
                                   device_equalizer_current_index: 5, audio_enhancement_index: 4 })
        mouseClick(findChild(tab, "presetButton" + data.index))
        compare(tab.selectRowType.selectIndex, data.index)
        compare(stored("audio_enhancement_index"), data.index)
        compare(sends(), data.send)
        compare(stored("ai_jianzao"), data.ai)
        compare(stored("ai_jianzao_type"), data.aiType)
        compare(stored("device_boom"), data.boom)
        compare(stored("device_boom_value"), data.boomValue)
        compare(stored("device_compressor"), data.comp)
        compare(stored("device_compressor_value"), data.compValue)
        compare(stored("device_equalizer"), data.eq)
        if (data.eq) {
            compare(stored("device_equalizer_current_index"), 1)
            compare(stored("device_equalizer_current"), data.eqCurrent)
        } else {
            compare(stored("device_equalizer_current_index"), 5)
        }
        compare(tab.aiNoiseSwitch.checked, data.ai)
        compare(tab.fanbaoYinSlider.value, data.boomValue)
        compare(tab.yasuoQiSlider.value, data.compValue)
        // The click's application and the reload it publishes both have the engine re-read.
        verify(SystemBridge.updates >= 2, SystemBridge.updates)
        compare(publishedOf("update_config_message"), [true])
        compare(publishedOf("update_device_equalizer_current_change_by_type"), [data.eq, data.eq])
        const ev = events()
        verify(ev.indexOf("音频增强/AI降噪=" + (data.ai ? data.aiType + 1 : 0)) >= 0, ev)
        verify(ev.indexOf("音频增强/防爆音开关=" + data.boom) >= 0, ev)
        verify(ev.indexOf("音频增强/压缩器开关=" + data.comp) >= 0, ev)
        verify(tab.applyingPreset)
    }

    function test_customPresetChangesNothing() {
        const tab = makeTab(r40, { ai_jianzao: true, device_boom: true, device_boom_value: -7,
                                   audio_enhancement_index: 2 })
        mouseClick(findChild(tab, "presetButton4"))
        compare(stored("audio_enhancement_index"), 4)
        compare(sends(), [])
        verify(tab.aiNoiseSwitch.checked && tab.fanbaoYinSwitch.checked)
        compare(tab.fanbaoYinSlider.value, -7)
        compare(stored("device_boom_value"), -7)
        verify(SystemBridge.updates >= 1)
        verify(!tab.applyingPreset)
    }

    // A report while the preset's guard is on is its echo; once the guard's
    // timer has ended, a report is the device's own change.
    function test_aiReportEchoGuard_data() {
        return [
            { tag: "within the guard", within: true, index: 1 },
            { tag: "after the guard", within: false, index: 4 },
        ]
    }
    function test_aiReportEchoGuard(data) {
        const tab = makeTab(r40, {})
        compare(tab.applyPresetInterval, 1500)
        const clicked = Date.now()
        mouseClick(findChild(tab, "presetButton1"))
        verify(tab.applyingPreset)
        if (!data.within) {
            tryVerify(function () { return !tab.applyingPreset }, 20000)
            // The timer may fire up to 5% early.
            verify(Date.now() - clicked >= 1425, "guard over after " + (Date.now() - clicked) + " ms")
        }
        report(24, 2)
        compare(stored("ai_jianzao"), true)
        compare(stored("ai_jianzao_type"), 1)
        compare(tab.noiseSelect2.selectIndex, 1)
        compare(tab.selectRowType.selectIndex, data.index)
        compare(stored("audio_enhancement_index"), data.index)
    }

    function test_aiReportOff() {
        const tab = makeTab(r40, { ai_jianzao: true, ai_jianzao_type: 1 })
        report(24, 0)
        verify(!tab.aiNoiseSwitch.checked)
        compare(stored("ai_jianzao"), false)
        compare(stored("ai_jianzao_type"), 1)
        compare(tab.noiseSelect2.selectIndex, 1)
        compare(tab.selectRowType.selectIndex, 4)
        compare(sends(), [])
    }

    function test_reloadAppliesStoredPresetWithoutSending() {
        const tab = makeTab(r40, { audio_enhancement_index: 2, device_boom_value: -4, device_compressor_value: -15 })
        // A factory reset stores the defaults and publishes the reload.
        ConfigMgr.resetDeviceToDefaults()
        ConfigMgr.setValue("device_mute", true)
        MessageBus.publishUpdateConfigMessage(true)
        compare(tab.selectRowType.selectIndex, 0)
        compare(stored("device_boom_value"), -20)
        compare(stored("device_compressor_value"), -40)
        compare(stored("device_equalizer"), false)
        verify(tab.muteSwitch.checked)
        compare(sends(), [])
        verify(tab.applyingPreset)
        compare(SystemBridge.updates, 1)
    }

    function test_reloadOnK7KeepsEqualizerAndClipping() {
        const tab = makeTab(k7, { device_equalizer: true, device_boom: false, audio_enhancement_index: 0 })
        ConfigMgr.setValue("device_boom", true)
        MessageBus.publishUpdateConfigMessage("k7")
        compare(stored("device_equalizer"), true)
        compare(stored("device_boom"), true)
        verify(tab.antiNoiseSwitch.checked)
        compare(stored("device_compressor"), "absent")
        compare(SystemBridge.updates, 0)
        compare(sends(), [])
        compare(events(), [])
    }

    // ---- equalizer entry ----

    function test_equalizerName_data() {
        const custom = JSON.stringify({ name: "自定义", type: 0, value: [0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0], img: "icons/zdy.svg" })
        return [
            { tag: "off", on: false, index: 1, current: ConfigMgr.defaults.device_equalizer_values[1], text: "关闭" },
            { tag: "built-in", on: true, index: 1, current: ConfigMgr.defaults.device_equalizer_values[1], text: "人声增强" },
            { tag: "second custom", on: true, index: 8, current: custom, text: "自定义 2" },
            { tag: "third custom", on: true, index: 9, current: custom, text: "自定义 3" },
            { tag: "unknown name", on: true, index: 2, current: "{\"name\":\"Mine\",\"type\":0,\"value\":[]}", text: "Mine" },
        ]
    }
    function test_equalizerName(data) {
        const tab = makeTab(r40, {})
        compare(tab.eqNameText.text, "关闭")
        ConfigMgr.setValue("device_equalizer", data.on)
        ConfigMgr.setValue("device_equalizer_current_index", data.index)
        ConfigMgr.setValue("device_equalizer_current", data.current)
        MessageBus.publishUpdateDeviceEqualizerCurrent(data.index)
        compare(tab.eqNameText.text, data.text)
        // A language change translates the name again at once.
        TranslationManager.setMarking("MicrophoneTab")
        compare(tab.eqNameText.text, data.text === "Mine" ? "Mine" : "T:" + data.text)
    }

    function test_equalizerNameKeptOnBrokenRecord() {
        const tab = makeTab(r40, { device_equalizer: true,
                                   device_equalizer_current: ConfigMgr.defaults.device_equalizer_values[4] })
        compare(tab.eqNameText.text, "平坦")
        ConfigMgr.setValue("device_equalizer_current", "{broken")
        MessageBus.publishUpdateDeviceEqualizerCurrentChangeByType(true)
        compare(tab.eqNameText.text, "平坦")
    }

    function test_equalizerEntryOpensWindow() {
        const tab = makeTab(t90, {})
        verify(!tab.equalizerWindow.visible)
        mouseClick(findChild(tab, "equalizerEntry"))
        verify(tab.equalizerWindow.visible)
        compare(events(), ["音频增强/均衡器=1"])
        tab.equalizerWindow.visible = false
    }
}
