import QtQuick
import QtTest
import MediaControls
import VEXOVelmora
import VEXOVelmoraHIDHotplug
import VEXOVelmoraSettings
import VEXOVelmoraTracker
import LightingTest

Item {
    id: top
    width: 640
    height: 2600

    readonly property int k7: 0x9829
    readonly property int t90: 0x1397

    Component {
        id: tabComponent
        LightingTab {
            width: 600
            height: 2560
        }
    }

    TestCase {
        id: tc
        name: "LightingTab"
        when: windowShown

        property var tab: null
        property var published: []

        // ---- helpers ----

        // Blue, green, red, 0 of a "#RRGGBB" text.
        function rgb(hex) {
            const n = parseInt(String(hex).slice(1), 16)
            return [n & 0xFF, (n >> 8) & 0xFF, (n >> 16) & 0xFF, 0]
        }
        function rgbList(list) {
            let out = []
            for (let i = 0; i < list.length; ++i)
                out = out.concat(rgb(list[i]))
            return out
        }
        function repeat(c, n) {
            const out = []
            for (let i = 0; i < n; ++i)
                out.push(c)
            return out
        }
        // The k-th colour (four bytes) of a value.
        function colourAt(bytes, k) {
            return bytes.slice(4 * k, 4 * k + 4)
        }

        function flushSends() {
            HIDDeviceMgr._flush()
            return HIDHotplugManager.sends
        }
        function sendsTo(id) {
            return flushSends().filter(function (s) { return s.id === id })
        }
        function onlySend() {
            const list = flushSends()
            compare(list.length, 1, "exactly one value sent: " + JSON.stringify(list))
            return list[0]
        }
        function events() {
            const rows = DataTrackerManager.queryEvents(0)
            rows.sort(function (a, b) { return a.id - b.id })
            return rows.map(function (e) {
                return [e.featureModule, e.featureItem, e.eventType, e.eventValue, e.source]
            })
        }
        function stored(key) {
            return SettingsManager.getValue(key)
        }
        function child(name) {
            const item = findChild(tab, name)
            verify(item, "no child " + name)
            return item
        }
        // Positioners lay out on the next polish; place everything before a click.
        function layout(item) {
            const kids = item.children
            for (let i = 0; i < kids.length; ++i)
                layout(kids[i])
            if (typeof item.forceLayout === "function")
                item.forceLayout()
        }
        function click(name) {
            layout(tab)
            layout(tab)
            const item = child(name)
            verify(item.visible, name + " is shown")
            mouseClick(item)
        }
        function useModel(dpid) {
            HIDDeviceMgr.deviceInfo = ({ dpid: dpid, vid: 0x1234, pid: dpid })
        }
        function makeTab() {
            if (tab)
                tab.destroy()
            tab = createTemporaryObject(tabComponent, top)
            verify(tab)
            resetRecords()
        }
        // Forget what earlier steps sent and recorded.
        function resetRecords() {
            flushSends()
            HIDHotplugManager.clearSends()
            clearEvents()
        }
        function clearEvents() {
            DataTrackerManager.deleteByIds(DataTrackerManager.queryEvents(0).map(function (e) { return e.id }))
        }
        function onScreenPower(messageType, data) {
            published = published.concat([data])
        }

        function initTestCase() {
            ConfigMgr.setDeviceScope("k7")
            MessageBus.subscribe(MessageBus.messageTypes.SCREEN_POWER_STATE_CHANGED, onScreenPower)
        }

        function init() {
            const keys = SettingsManager.getAllKeys()
            for (let i = 0; i < keys.length; ++i)
                SettingsManager.removeValue(keys[i])
            ConfigMgr._load()
            ConfigMgr.setValue("share_data", true)
            LightingHelper.setMarkingTranslator("")
            published = []
            useModel(top.k7)
            makeTab()
        }

        function cleanup() {
            tab = null
        }

        // ---- effect row ----

        function test_effect_button_data() {
            return [
                { tag: "static", index: 0, mode: 1, label: "静态", page: "staticPage" },
                { tag: "breathing", index: 1, mode: 2, label: "呼吸", page: "breathPage" },
                { tag: "wave", index: 2, mode: 3, label: "波浪", page: "wavePage" },
                { tag: "off", index: 3, mode: 0, label: "关闭", page: "" }
            ]
        }
        function test_effect_button(data) {
            click("effectButton" + data.index)
            compare(Number(stored("color_bg_effect")), data.index)
            compare(onlySend(), { id: 14, bytes: [data.mode] })
            compare(events(), [["灯光", "背景", "效果", data.label, "software"]])
            compare(tab.selectIndex, data.index)
            compare(tab.isClickedIndex, 1)
            for (const page of ["staticPage", "breathPage", "wavePage"])
                compare(child(page).visible, page === data.page, page)
        }

        // Labels follow a change of language, and events carry the label shown.
        function test_labels_follow_language_data() {
            return [
                { tag: "effect", context: "LightingTab", button: "effectButton2", source: "波浪" },
                { tag: "static type", context: "LightingSub1", effect: "effectButton0", button: "staticType1",
                  source: "幻彩" },
                { tag: "breathing type", context: "LightingSub2", effect: "effectButton1", button: "breathType1",
                  source: "循环" }
            ]
        }
        function test_labels_follow_language(data) {
            if (data.effect) {
                click(data.effect)
                resetRecords()
            }
            LightingHelper.setMarkingTranslator(data.context)
            compare(findChild(child(data.button), "label").text, "T:" + data.source)
            click(data.button)
            const list = events()
            compare(list[list.length - 1][3], "T:" + data.source)
        }

        function test_effect_report_data() {
            return [
                { tag: "off", d: 0, shown: 3, page: "" },
                { tag: "breathing", d: 2, shown: 1, page: "breathPage" },
                { tag: "static", d: 1, shown: 0, page: "staticPage" },
                { tag: "unknown mode", d: 7, shown: 6, page: "" }
            ]
        }
        function test_effect_report(data) {
            HIDHotplugManager.emitReport(14, [data.d])
            compare(tab.selectIndex, data.shown)
            for (const page of ["staticPage", "breathPage", "wavePage"])
                compare(child(page).visible, page === data.page, page)
            verify(!SettingsManager.contains("color_bg_effect"), "a reported mode is not stored")
            compare(flushSends(), [])
        }

        function test_clicks_swallow_their_echoes() {
            click("effectButton1")
            click("effectButton3")
            click("effectButton0")
            compare(tab.isClickedIndex, 3)
            // The send cache keeps only the last mode, yet three echoes are awaited.
            compare(sendsTo(14), [{ id: 14, bytes: [1] }])
            for (let i = 0; i < 3; ++i) {
                HIDHotplugManager.emitReport(14, [3])
                compare(tab.selectIndex, 0, "echo " + i + " swallowed")
            }
            compare(tab.isClickedIndex, 0)
            HIDHotplugManager.emitReport(14, [3])
            compare(tab.selectIndex, 2)
            compare(Number(stored("color_bg_effect")), 0)
        }

        // ---- static page ----

        function test_static_solid_colour_data() {
            return [
                { tag: "K7", dpid: top.k7, n: 30 },
                { tag: "T90", dpid: top.t90, n: 12 }
            ]
        }
        function test_static_solid_colour(data) {
            useModel(data.dpid)
            const select = child("staticSingleSelect")
            select.colorChanged("#123456")
            const sent = onlySend()
            compare(sent.id, 10)
            compare(sent.bytes.length, 4 * data.n)
            compare(sent.bytes, rgbList(repeat("#123456", data.n)))
            compare(stored("color_bg_static_single_color"), "#123456")
            // The same text again changes nothing.
            select.colorChanged("#123456")
            compare(flushSends().length, 1)
            select.changeComplete("#123456", false)
            select.changeComplete("#FF8C00", true)
            compare(events(), [["灯光", "背景", "颜色-单色", "#123456", "software"],
                               ["灯光", "背景", "颜色-单色", "重置", "software"]])
        }

        function test_static_type_data() {
            return [
                { tag: "solid K7", dpid: top.k7, type: 0, n: 30, label: "单色" },
                { tag: "solid T90", dpid: top.t90, type: 0, n: 12, label: "单色" },
                { tag: "gradient K7", dpid: top.k7, type: 1, n: 30, label: "幻彩" },
                { tag: "gradient T90", dpid: top.t90, type: 1, n: 12, label: "幻彩" }
            ]
        }
        function test_static_type(data) {
            // What was stored before the reload is what the selectors show and send.
            ConfigMgr.setValue("color_bg_static_single_color", "#0A0B0C")
            ConfigMgr.setValue("color_bg_static_illusory_color_index", 3)
            ConfigMgr.setStringList("color_bg_static_illusory_color", ["#110000", "#002200", "#000033"])
            ConfigMgr.setValue("color_bg_static_type", 1 - data.type)
            MessageBus.publishUpdateConfigMessage(true)
            compare(flushSends(), [])
            useModel(data.dpid)
            click("effectButton0")
            resetRecords()

            const page = child("staticPage")
            click("staticType" + data.type)
            compare(page.typeIndex, data.type)
            compare(Number(stored("color_bg_static_type")), data.type)
            const sent = sendsTo(10)
            compare(sent.length, 1)
            const bytes = sent[0].bytes
            compare(bytes.length, 4 * data.n)
            if (data.type === 0) {
                compare(bytes, rgbList(repeat("#0A0B0C", data.n)))
            } else {
                const m = Math.floor((data.n - 1) / 2)
                compare(colourAt(bytes, 0), rgb("#110000"))
                compare(colourAt(bytes, m), rgb("#002200"))
                compare(colourAt(bytes, data.n - 1), rgb("#000033"))
            }
            compare(events(), [["灯光", "背景", "颜色", data.label, "software"]])
        }

        function test_static_gradient_data() {
            return [
                { tag: "K7", dpid: top.k7, n: 30 },
                { tag: "T90", dpid: top.t90, n: 12 }
            ]
        }
        function test_static_gradient(data) {
            useModel(data.dpid)
            const select = child("staticGradientSelect")
            select.selectPreset(1)
            const stops = ["#5D36FA", "#E720F9", "#5D36FA"]
            compare(Number(stored("color_bg_static_illusory_color_index")), 1)
            compare(SettingsManager.getStringList("color_bg_static_illusory_color"), stops)
            const sent = onlySend()
            compare(sent.id, 10)
            compare(sent.bytes.length, 4 * data.n)
            compare(colourAt(sent.bytes, Math.floor((data.n - 1) / 2)), rgb(stops[1]))
            compare(colourAt(sent.bytes, data.n - 1), rgb(stops[2]))
            select.reset()
            compare(events(), [["灯光", "背景", "颜色-幻彩", JSON.stringify(stops), "software"],
                               ["灯光", "背景", "颜色-幻彩", "重置", "software"]])
        }

        // ---- breathing page ----

        function test_breathing_value_data() {
            const black = "#000000"
            return [
                { tag: "solid colour", action: "solid", input: "#112233",
                  colours: ["#112233", black, black, black, black, black, black] },
                { tag: "loop of three", action: "loop", input: ["#FF0000", "#00FF00", "#0000FF"],
                  colours: ["#FF0000", "#00FF00", "#0000FF", black, black, black, black] },
                { tag: "loop of nine", action: "loop",
                  input: ["#010101", "#020202", "#030303", "#040404", "#050505", "#060606",
                          "#070707", "#080808", "#090909"],
                  colours: ["#010101", "#020202", "#030303", "#040404", "#050505", "#060606",
                            "#070707"] },
                { tag: "T90 loop of two", action: "loop", dpid: top.t90, input: ["#ABCDEF", "#FEDCBA"],
                  colours: ["#ABCDEF", "#FEDCBA", black, black, black, black, black] }
            ]
        }
        function test_breathing_value(data) {
            if (data.dpid)
                useModel(data.dpid)
            if (data.action === "solid") {
                child("breathSingleSelect").colorChanged(data.input)
                compare(stored("color_bg_bln_single_color"), data.input)
            } else {
                child("breathLoopSelect").colorsChanged(data.input)
                compare(SettingsManager.getStringList("color_bg_bln_cyc_color"), data.input)
            }
            const sent = onlySend()
            compare(sent.id, 11)
            compare(sent.bytes.length, 28)
            compare(sent.bytes, rgbList(data.colours))
        }

        function test_breathing_unchanged_sends_nothing() {
            child("breathSingleSelect").colorChanged(ConfigMgr.defaults.color_bg_bln_single_color)
            child("breathLoopSelect").colorsChanged(Array.prototype.slice.call(ConfigMgr.defaults.color_bg_bln_cyc_color))
            compare(flushSends(), [])
            verify(!SettingsManager.contains("color_bg_bln_single_color"))
            verify(!SettingsManager.contains("color_bg_bln_cyc_color"))
        }

        function test_breathing_type_data() {
            return [
                { tag: "solid", type: 0, label: "单色",
                  colours: ["#102030", "#000000", "#000000", "#000000", "#000000", "#000000", "#000000"] },
                { tag: "loop", type: 1, label: "循环",
                  colours: ["#AA0000", "#00BB00", "#000000", "#000000", "#000000", "#000000", "#000000"] }
            ]
        }
        function test_breathing_type(data) {
            ConfigMgr.setValue("color_bg_bln_single_color", "#102030")
            ConfigMgr.setStringList("color_bg_bln_cyc_color", ["#AA0000", "#00BB00"])
            ConfigMgr.setValue("color_bg_bln_type", 1 - data.type)
            MessageBus.publishUpdateConfigMessage(true)
            click("effectButton1")
            resetRecords()

            click("breathType" + data.type)
            compare(child("breathPage").typeIndex, data.type)
            compare(Number(stored("color_bg_bln_type")), data.type)
            compare(onlySend(), { id: 11, bytes: rgbList(data.colours) })
            compare(events(), [["灯光", "背景", "颜色", data.label, "software"]])
        }

        function test_breathing_loop_events() {
            const loop = child("breathLoopSelect")
            loop.changeComplete(["#FF0000", "#00FF00"], false)
            loop.resetColors()
            const list = events()
            compare(list[0], ["灯光", "背景", "颜色-循环", "#FF0000,#00FF00", "software"])
            compare(list[list.length - 1], ["灯光", "背景", "颜色-循环", "重置", "software"])
        }

        // ---- wave page ----

        // The twelve fixed colours preset 0 lights.
        readonly property var waveFixed: ["#20E020", "#64FA01", "#B5F701", "#D46D01", "#D7445D", "#D744B6",
                                          "#9101FF", "#3662FF", "#20B6E0", "#00FFC4", "#00FF65", "#00FF00"]

        function test_wave_gradient_data() {
            return [
                { tag: "preset 0 K7", dpid: top.k7, preset: 0, n: 12 },
                { tag: "preset 0 T90", dpid: top.t90, preset: 0, n: 12 },
                { tag: "preset 2 K7", dpid: top.k7, preset: 2, n: 30 },
                { tag: "preset 2 T90", dpid: top.t90, preset: 2, n: 12 }
            ]
        }
        function test_wave_gradient(data) {
            useModel(data.dpid)
            const select = child("waveGradientSelect")
            select.selectPreset(data.preset)
            const stops = Array.prototype.slice.call(ConfigMgr.color_illusory_color_list3[data.preset])
            compare(Number(stored("color_bg_wave_type")), data.preset)
            compare(SettingsManager.getStringList("color_bg_wave_color"), stops)
            const sent = onlySend()
            compare(sent.id, 12)
            compare(sent.bytes.length, 4 * data.n)
            if (data.preset === 0) {
                compare(sent.bytes, rgbList(waveFixed))
            } else {
                compare(colourAt(sent.bytes, 0), rgb(stops[0]))
                compare(colourAt(sent.bytes, Math.floor((data.n - 1) / 2)), rgb(stops[1]))
                compare(colourAt(sent.bytes, data.n - 1), rgb(stops[2]))
            }
            compare(events(), [["灯光", "背景", "颜色", stops.join(","), "software"]])
        }

        // ---- input sound-wave lights ----

        function test_input_gradient_data() {
            return [
                { tag: "preset 0 K7", dpid: top.k7, preset: 0, n: 30, fill: [21, 6, 3] },
                { tag: "preset 0 T90", dpid: top.t90, preset: 0, n: 6, fill: [4, 1, 1] },
                { tag: "preset 1 K7", dpid: top.k7, preset: 1, n: 30 },
                { tag: "preset 1 T90", dpid: top.t90, preset: 1, n: 6 }
            ]
        }
        function test_input_gradient(data) {
            useModel(data.dpid)
            const select = child("inputSelect")
            select.selectPreset(data.preset)
            const stops = Array.prototype.slice.call(ConfigMgr.color_illusory_color_list2[data.preset])
            compare(Number(stored("color_bg_input_illusory_color_index")), data.preset)
            compare(SettingsManager.getStringList("color_bg_input_illusory_color"), stops)
            const sent = onlySend()
            compare(sent.id, 13)
            compare(sent.bytes.length, 4 * data.n)
            if (data.fill) {
                const expected = repeat(stops[0], data.fill[0]).concat(repeat(stops[1], data.fill[1]),
                                                                       repeat(stops[2], data.fill[2]))
                compare(sent.bytes, rgbList(expected))
            } else {
                compare(colourAt(sent.bytes, 0), rgb(stops[0]))
                compare(colourAt(sent.bytes, Math.floor((data.n - 1) / 2)), rgb(stops[1]))
                compare(colourAt(sent.bytes, data.n - 1), rgb(stops[2]))
            }
            compare(events(), [["灯光", "输入", "颜色", JSON.stringify(stops), "software"]])
        }

        // ---- directions ----

        function test_direction_data() {
            return [
                { tag: "input left", button: "inputArrow0", attr: 15, byte: 1, key: "color_bg_input_illusory_dir_index",
                  index: 0, item: "输入", type: "方向", value: "true" },
                { tag: "input right", button: "inputArrow1", attr: 15, byte: 0, key: "color_bg_input_illusory_dir_index",
                  index: 1, item: "输入", type: "方向", value: "false" },
                { tag: "wave left", button: "waveArrow0", attr: 22, byte: 1, key: "color_bg_wave_dir_index",
                  index: 0, item: "背景", type: "颜色-方向", value: "true", wave: true },
                { tag: "wave right", button: "waveArrow1", attr: 22, byte: 0, key: "color_bg_wave_dir_index",
                  index: 1, item: "背景", type: "颜色-方向", value: "false", wave: true }
            ]
        }
        function test_direction(data) {
            if (data.wave) {
                click("effectButton2")
                resetRecords()
            }
            click(data.button)
            compare(Number(stored(data.key)), data.index)
            compare(onlySend(), { id: data.attr, bytes: [data.byte] })
            compare(events(), [["灯光", data.item, data.type, data.value, "software"]])
            if (data.wave)
                compare(child("wavePage").dirIndex, data.index)
            else
                compare(tab.inputDirIndex, data.index)
        }

        // ---- indicators ----

        function test_indicator_colour_data() {
            return [
                { tag: "gain", select: "gainSelect", key: "color_bg_knob_gain_color", attr: 16, records: true },
                { tag: "volume", select: "volumeSelect", key: "color_bg_knob_volume_color", attr: 17 },
                { tag: "mix", select: "ratioSelect", key: "color_bg_knob_mic_ratio_color", attr: 18 },
                { tag: "mute", select: "muteSelect", key: "color_bg_knob_mute_color", attr: 21 }
            ]
        }
        function test_indicator_colour(data) {
            ConfigMgr.setValue(data.key, "#FF0000")
            const select = child(data.select)
            select.colorChanged("#FF0000")
            compare(flushSends(), [], "the stored text sends nothing")
            // Texts are compared as texts: other letter case is a change.
            select.colorChanged("#ff0000")
            compare(onlySend(), { id: data.attr, bytes: [0x00, 0x00, 0xFF, 0x00] })
            compare(stored(data.key), "#ff0000")
            select.colorChanged("#FF8C00")
            compare(flushSends()[1], { id: data.attr, bytes: [0x00, 0x8C, 0xFF, 0x00] })
            select.changeComplete("#FF8C00", false)
            select.changeComplete("#00FF00", true)
            compare(events(), data.records ? [["灯光", "指示灯", "麦克风增益", "#FF8C00", "software"],
                                              ["灯光", "指示灯", "麦克风增益", "重置", "software"]] : [])
        }

        // ---- brightness and boxes ----

        function test_brightness_data() {
            return [
                { tag: "lowest", value: 0.01, byte: 1 },
                { tag: "middle", value: 0.5, byte: 50 },
                { tag: "inexact product", value: 0.29, byte: 29 },
                { tag: "highest", value: 1.0, byte: 100 }
            ]
        }
        function test_brightness(data) {
            const slider = child("brightnessSlider")
            slider.value = data.value
            compare(flushSends(), [], "a value set from outside sends nothing")
            slider.moved()
            compare(Number(stored("color_bg_other_brightness")), data.value)
            compare(onlySend(), { id: 19, bytes: [data.byte] })
            compare(events(), [])
            slider.changeComplete(slider.value)
            compare(events(), [["灯光", "其他", "亮度", String(data.value * 100), "software"]])
        }

        function test_lights_off_with_display() {
            click("closeLightingBox")
            compare(stored("color_bg_other_close_lighting"), true)
            compare(published, [true])
            compare(flushSends(), [])
            click("closeLightingBox")
            compare(stored("color_bg_other_close_lighting"), false)
            compare(published, [true, false])
            compare(events(), [["灯光", "其他", "关闭灯光", "true", "software"],
                               ["灯光", "其他", "关闭灯光", "false", "software"]])
        }

        function test_rgb_box() {
            verify(!child("closeRgbBox").visible, "only the T90 shows the RGB box")
            useModel(top.t90)
            click("closeRgbBox")
            compare(stored("color_bg_other_close_rgb"), true)
            compare(onlySend(), { id: 26, bytes: [1] })
            click("closeRgbBox")
            compare(flushSends()[1], { id: 26, bytes: [0] })
            compare(events(), [["灯光", "其他", "关闭RGB灯", "true", "software"],
                               ["灯光", "其他", "关闭RGB灯", "false", "software"]])

            // A device report moves the box and sends nothing.
            HIDHotplugManager.clearSends()
            HIDHotplugManager.emitReport(26, [1])
            verify(child("closeRgbBox").checked)
            HIDHotplugManager.emitReport(26, [0])
            verify(!child("closeRgbBox").checked)
            compare(flushSends(), [])
        }

        // ---- configuration reload ----

        function test_reload_shows_stored_values() {
            // The last click stored static; the device then reported wave.
            click("effectButton0")
            HIDHotplugManager.emitReport(14, [3])
            HIDHotplugManager.emitReport(14, [3])
            compare(tab.selectIndex, 2)

            const values = {
                color_bg_knob_gain_color: "#010101", color_bg_knob_volume_color: "#020202",
                color_bg_knob_mic_ratio_color: "#030303", color_bg_knob_mute_color: "#040404",
                color_bg_other_brightness: 0.3, color_bg_other_close_lighting: true,
                color_bg_other_close_rgb: true, color_bg_input_illusory_color_index: 3,
                color_bg_input_illusory_dir_index: 0, color_bg_static_single_color: "#0A0A0A",
                color_bg_static_type: 1, color_bg_static_illusory_color_index: 2,
                color_bg_bln_single_color: "#0B0B0B", color_bg_bln_type: 0,
                color_bg_wave_type: 1, color_bg_wave_dir_index: 0
            }
            for (const key in values)
                ConfigMgr.setValue(key, values[key])
            const lists = {
                color_bg_input_illusory_color: ["#100000", "#200000", "#300000"],
                color_bg_static_illusory_color: ["#001000", "#002000", "#003000"],
                color_bg_bln_cyc_color: ["#000010", "#000020"],
                color_bg_wave_color: ["#111111", "#222222", "#333333"]
            }
            for (const key in lists)
                ConfigMgr.setStringList(key, lists[key])
            const customKeys = ["color_bg_input_illusory_color_", "color_bg_static_illusory_color_",
                                "color_bg_wave_color_"]
            for (const key of customKeys)
                ConfigMgr.setStringList(key, ["#ABCDEF", "#ABCDEF", "#ABCDEF"])
            resetRecords()

            MessageBus.publishUpdateConfigMessage(true)

            compare(flushSends(), [])
            compare(events(), [])
            for (const key of customKeys)
                verify(!SettingsManager.contains(key), key + " removed")
            compare(tab.selectIndex, 0)
            verify(child("staticPage").visible)
            compare(String(child("gainSelect").selectedColor), "#010101")
            compare(String(child("volumeSelect").selectedColor), "#020202")
            compare(String(child("ratioSelect").selectedColor), "#030303")
            compare(String(child("muteSelect").selectedColor), "#040404")
            compare(child("brightnessSlider").value, 0.3)
            verify(child("closeLightingBox").checked)
            verify(child("closeRgbBox").checked)
            compare(child("inputSelect").selectedGradient, lists.color_bg_input_illusory_color)
            compare(child("inputSelect").selectedPresetIndex, 3)
            compare(tab.inputDirIndex, 0)
            compare(String(child("staticSingleSelect").selectedColor), "#0a0a0a")
            compare(child("staticPage").typeIndex, 1)
            compare(child("staticGradientSelect").selectedGradient, lists.color_bg_static_illusory_color)
            compare(child("staticGradientSelect").selectedPresetIndex, 2)
            compare(String(child("breathSingleSelect").selectedColor), "#0b0b0b")
            compare(child("breathPage").typeIndex, 0)
            compare(child("breathLoopSelect").colorList, lists.color_bg_bln_cyc_color)
            compare(child("breathLoopSelect").selectedIndex, 0)
            compare(child("waveGradientSelect").selectedGradient, lists.color_bg_wave_color)
            compare(child("waveGradientSelect").selectedPresetIndex, 1)
            compare(child("wavePage").dirIndex, 0)
        }

        function test_reload_keeps_pending_echo() {
            click("effectButton1")
            MessageBus.publishUpdateConfigMessage(true)
            compare(tab.isClickedIndex, 1)
            HIDHotplugManager.emitReport(14, [0])
            compare(tab.selectIndex, 1, "the echo of the click is still swallowed")
        }

        function test_built_from_store() {
            ConfigMgr.setValue("color_bg_effect", 1)
            ConfigMgr.setValue("color_bg_knob_mute_color", "#0C0C0C")
            ConfigMgr.setValue("color_bg_bln_type", 0)
            makeTab()
            compare(tab.selectIndex, 1)
            verify(child("breathPage").visible)
            compare(child("breathPage").typeIndex, 0)
            compare(String(child("muteSelect").selectedColor), "#0c0c0c")
            compare(flushSends(), [])
        }
    }
}
