import QtQuick
import QtTest
import MediaControls
import VEXOVelmora
import VEXOVelmoraSettings
import VEXOVelmoraSystemBridge

TestCase {
    id: tc
    name: "EqualizerWindow"
    width: 100
    height: 100
    visible: true
    when: windowShown

    property var published: []

    Component {
        id: windowComp
        EqualizerWindow { x: 50; y: 50 }
    }

    MessageListener {
        messageTypes: [MessageBus.messageTypes.UPDATE_DEVICE_EQUALIZER_CURRENT]
        onMessage: function (type, data) { tc.published.push(data) }
    }

    readonly property var builtIn: ConfigMgr.defaults.device_equalizer_values

    function init() {
        SettingsManager.clear()
        ConfigMgr._load()
        SystemBridge.resetCalls()
        published = []
    }

    function customText(values) {
        return JSON.stringify({ name: "自定义", type: 0, value: values, img: "icons/zdy.svg" })
    }

    function zeros() {
        return [0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0]
    }

    // Opens a window over the given stored presets (built-in ones plus `custom` texts).
    function openWindow(custom, stored) {
        if (custom.length > 0)
            ConfigMgr.setStringList("device_equalizer_values", builtIn.concat(custom))
        for (const key in stored)
            ConfigMgr.setValue(key, stored[key])
        const w = createTemporaryObject(windowComp, tc)
        verify(w)
        w.visible = true
        verify(waitForRendering(w.contentItem))
        tryVerify(function () { return w.view && w.view.canvas.width > 0 })
        SystemBridge.resetCalls()
        published = []
        return w
    }

    function storedList() {
        return SettingsManager.getStringList("device_equalizer_values", [])
    }
    function storedCurrent() {
        return JSON.parse(SettingsManager.getValue("device_equalizer_current", "{}"))
    }
    function preset(w, i) {
        return findChild(w.view, "eqPreset" + i)
    }
    // Scrolls the preset strip, as a user would, until the item is in view.
    function reveal(w, item) {
        const strip = w.view.stripView
        const x = item.mapToItem(w.view.presetRow, 0, 0).x
        strip.contentX = Math.max(0, Math.min(x, strip.contentWidth - strip.width))
        waitForRendering(w.contentItem)
        return item
    }
    function bandX(w, k) {
        return 10 + k / 11 * (w.view.canvas.width - 20)
    }

    function test_geometryAndStart() {
        const w = openWindow([], {})
        compare(w.width, 550)
        compare(w.height, 480)
        compare(w.view.canvas.width, 455)
        compare(w.countSum, 7)
        compare(w.dataList.length, 7)
        // Nothing stored yet: the first built-in preset is highlighted but not stored.
        compare(w.selectIndex, 0)
        compare(SettingsManager.contains("device_equalizer_current"), false)
        compare(preset(w, 1).label, "人声增强")
        verify(w.view.addButton.visible)
        verify(!w.view.deleteButton.visible)
    }

    function test_switch() {
        const w = openWindow([], { device_equalizer_current_index: 3 })
        compare(w.selectIndex, 3)
        verify(!w.view.eqSwitch.checked)
        mouseClick(w.view.eqSwitch)
        compare(SettingsManager.getValue("device_equalizer"), true)
        compare(published, [true])
        compare(SystemBridge.updates, 1)
        mouseClick(w.view.eqSwitch)
        compare(SettingsManager.getValue("device_equalizer"), false)
        compare(published, [true, false])
        compare(SystemBridge.updates, 2)
        // The switch leaves the highlighted and the stored active preset alone.
        compare(w.selectIndex, 3)
        compare(SettingsManager.contains("device_equalizer_current"), false)
    }

    function test_choosePreset_data() {
        return [
            { tag: "built-in", custom: [], index: 3 },
            { tag: "custom", custom: [customText([1, 2, 3, 4, 5, 6, 0, 0, 0, 0, 0, 0])], index: 7 },
        ]
    }
    function test_choosePreset(data) {
        const w = openWindow(data.custom, {})
        mouseClick(reveal(w, preset(w, data.index)))
        compare(w.selectIndex, data.index)
        compare(SettingsManager.getValue("device_equalizer_current"),
                ConfigMgr.getStringList("device_equalizer_values")[data.index])
        compare(SettingsManager.getValue("device_equalizer_current_index"), data.index)
        compare(published, [data.index])
        compare(SystemBridge.updates, 1)
        // Choosing a preset does not switch the equalizer on.
        compare(SettingsManager.contains("device_equalizer"), false)
        compare(w.view.deleteButton.visible, data.index >= 7)
    }

    function test_addUpToThree() {
        const w = openWindow([], { device_equalizer_current_index: 2,
                                   device_equalizer_current: builtIn[2] })
        for (let n = 1; n <= 3; ++n) {
            verify(w.view.addButton.visible)
            mouseClick(reveal(w, w.view.addButton))
            compare(storedList().length, 7 + n)
            compare(JSON.parse(storedList()[6 + n]), JSON.parse(customText(zeros())))
            compare(SystemBridge.updates, n)
            tryCompare(preset(w, 6 + n), "label", "自定义 " + n)
        }
        verify(!w.view.addButton.visible)
        // Adding leaves the highlight and the active preset unchanged.
        compare(w.selectIndex, 2)
        compare(SettingsManager.getValue("device_equalizer_current"), builtIn[2])
        compare(published, [])
        // The strip scrolled to its end.
        verify(w.view.stripView.contentX > 0)
    }

    function test_delete_data() {
        const a = customText([1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0])
        const b = customText([2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0])
        const c = customText([3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0])
        return [
            { tag: "middle of three", custom: [a, b, c], index: 8, after: 8, current: c, left: 9 },
            { tag: "last of three", custom: [a, b, c], index: 9, after: 8, current: b, left: 9 },
            { tag: "only custom", custom: [a], index: 7, after: 6, current: builtIn[6], left: 7 },
        ]
    }
    function test_delete(data) {
        const w = openWindow(data.custom, {})
        mouseClick(reveal(w, preset(w, data.index)))
        compare(w.selectIndex, data.index)
        SystemBridge.resetCalls()
        published = []
        verify(w.view.deleteButton.visible)
        tryCompare(w.view.deleteButton, "width", 22)
        mouseClick(w.view.deleteButton)
        compare(storedList().length, data.left)
        compare(w.dataList.length, data.left)
        compare(w.selectIndex, data.after)
        compare(SettingsManager.getValue("device_equalizer_current_index"), data.after)
        compare(SettingsManager.getValue("device_equalizer_current"), data.current)
        compare(published, [data.after])
        compare(SystemBridge.updates, 1)
        verify(w.view.addButton.visible)
        if (data.after >= 7)
            tryCompare(preset(w, data.after), "label", "自定义 " + (data.after - 6))
        else
            verify(!w.view.deleteButton.visible)
    }

    function test_findNearestPoint_data() {
        // At the fixed size the bands lie 435 / 11 px apart, the outer ones 10 px from the edges.
        return [
            { tag: "on band 0", x: 10, band: 0 },
            { tag: "left edge", x: 0, band: 0 },
            { tag: "right edge", x: 455, band: 11 },
            { tag: "exactly halfway 2-3", x: 10 + 2.5 * 435 / 11, band: 2 },
            { tag: "just past halfway", x: 10 + 2.5 * 435 / 11 + 0.01, band: 3 },
            { tag: "29 px outside", x: -19, band: 0 },
            { tag: "30 px outside", x: -20, band: -1 },
        ]
    }
    function test_findNearestPoint(data) {
        const w = openWindow([], {})
        compare(w.findNearestPoint(data.x), data.band)
    }

    function test_updateGain_data() {
        return [
            { tag: "top edge", yf: 0, gain: 6 },
            { tag: "bottom edge", yf: 1, gain: -6 },
            { tag: "halfway", yf: 0.5, gain: 0 },
            { tag: "+6 dB line", y: 30, gain: 6 },
            { tag: "unrounded", yf: 0.3, gain: null },
        ]
    }
    function test_updateGain(data) {
        const w = openWindow([customText([1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1])],
                             { device_equalizer_current_index: 7 })
        const H = w.view.canvas.height
        const y = data.y !== undefined ? data.y : data.yf * H
        const expected = data.gain === null ? 6 - (y - 30) / (H - 60) * 12 : data.gain
        w.updateGain(4, y)
        const values = JSON.parse(storedList()[7]).value
        for (let k = 0; k < 12; ++k)
            fuzzyCompare(values[k], k === 4 ? expected : 1, 1e-9)
        if (data.gain === null)
            verify(values[4] !== Math.round(values[4]), values[4])
        compare(storedCurrent().value, values)
        compare(storedCurrent().name, "自定义")
        compare(storedCurrent().img, "icons/zdy.svg")
        compare(published, [7])
    }

    function test_pressOnCustom_data() {
        return [
            { tag: "on band 0, top edge", x: 0, band: 0, yf: 0, gain: 6 },
            { tag: "near band 11, bottom edge", x: 10.8, band: 11, yf: 0.98, gain: -6 },
            { tag: "between 2 and 3, nearer 2", x: 2.4, band: 2, gain: 0 },
            { tag: "between 2 and 3, nearer 3", x: 2.6, band: 3, gain: 3 },
        ]
    }
    function test_pressOnCustom(data) {
        const w = openWindow([customText([1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1])],
                             { device_equalizer_current_index: 7 })
        const canvas = w.view.canvas
        const H = canvas.height
        const x = 10 + data.x / 11 * (canvas.width - 20)
        const y = data.yf !== undefined ? data.yf * H : 30 + (6 - data.gain) / 12 * (H - 60)
        mousePress(w.view.pointerArea, x, y)
        compare(w.view.pointerArea.draggingIndex, data.band)
        mouseRelease(w.view.pointerArea, x, y)
        compare(w.view.pointerArea.draggingIndex, -1)
        const values = JSON.parse(storedList()[7]).value
        // Event positions are whole pixels: allow one pixel of gain.
        for (let k = 0; k < 12; ++k)
            fuzzyCompare(values[k], k === data.band ? data.gain : 1, k === data.band ? 12 / (H - 60) : 0)
        compare(storedCurrent().value, values)
        compare(published, [7])
        compare(SystemBridge.updates, 1)
    }

    function test_pressOnBuiltInDoesNothing() {
        const w = openWindow([customText(zeros())], { device_equalizer_current_index: 1 })
        const before = storedList()
        mousePress(w.view.pointerArea, bandX(w, 4), 10)
        mouseMove(w.view.pointerArea, bandX(w, 4), 100)
        mouseRelease(w.view.pointerArea, bandX(w, 4), 100)
        compare(storedList(), before)
        compare(SettingsManager.contains("device_equalizer_current"), false)
        compare(published, [])
        compare(SystemBridge.updates, 0)
    }

    function test_dragKeepsCaughtBand() {
        const w = openWindow([customText(zeros())], { device_equalizer_current_index: 7 })
        const H = w.view.canvas.height
        mousePress(w.view.pointerArea, bandX(w, 3), H / 2)
        mouseMove(w.view.pointerArea, bandX(w, 4), 30)
        mouseMove(w.view.pointerArea, bandX(w, 6), H - 30)
        mouseRelease(w.view.pointerArea, bandX(w, 6), H - 30)
        const values = JSON.parse(storedList()[7]).value
        fuzzyCompare(values[3], -6, 12 / (H - 60))
        compare(values[4], 0)
        compare(values[6], 0)
        // Press and both moves each stored and had the engine re-read.
        compare(published, [7, 7, 7])
        compare(SystemBridge.updates, 3)
    }

    function test_shortValueListDrawsAndStoresTwelve() {
        const eleven = [1, 2, 3, 4, 5, 6, 1, 2, 3, 4, 5]
        const w = openWindow([customText(eleven)], { device_equalizer_current_index: 7 })
        compare(w.getEqValues(), eleven.concat([0]))
        mousePress(w.view.pointerArea, bandX(w, 0), w.view.canvas.height / 2)
        mouseRelease(w.view.pointerArea, bandX(w, 0), w.view.canvas.height / 2)
        compare(JSON.parse(storedList()[7]).value, [0].concat(eleven.slice(1)).concat([0]))
    }

    function test_invalidValuesDrawAsZeros_data() {
        return [
            { tag: "missing", text: "{\"name\":\"自定义\",\"type\":0}" },
            { tag: "not a list", text: "{\"name\":\"自定义\",\"type\":0,\"value\":\"x\"}" },
            { tag: "too long", text: customText(zeros().concat([5, 5])) },
        ]
    }
    function test_invalidValuesDrawAsZeros(data) {
        const w = openWindow([data.text], { device_equalizer_current_index: 7 })
        compare(w.getEqValues(), zeros())
    }

    function test_reloadFollowsStore() {
        const w = openWindow([customText(zeros())], { device_equalizer_current_index: 7 })
        ConfigMgr.setStringList("device_equalizer_values", builtIn)
        ConfigMgr.setValue("device_equalizer", true)
        ConfigMgr.setValue("device_equalizer_current_index", 1)
        MessageBus.publishUpdateConfigMessage(true)
        compare(w.dataList.length, 7)
        compare(w.selectIndex, 1)
        verify(w.view.eqSwitch.checked)
        // The switch change of a reload is stored and has the engine re-read.
        compare(published, [true])
        compare(SystemBridge.updates, 1)
    }

    function test_closeHidesAndKeepsState() {
        const w = openWindow([customText(zeros())], { device_equalizer_current_index: 7 })
        w.close()
        tryCompare(w, "visible", false)
        w.visible = true
        compare(w.selectIndex, 7)
        compare(w.dataList.length, 8)
    }

    // ---- preset strip: where it opens, tile alignment, wheel

    function test_stripOpensAtStartOrChosen_data() {
        return [
            { tag: "first built-in", custom: 0, index: 0, first: 0 },
            { tag: "last custom", custom: 3, index: 9, first: 9 }
        ]
    }

    function test_stripOpensAtStartOrChosen(data) {
        const custom = []
        for (let i = 0; i < data.custom; ++i)
            custom.push(customText(zeros()))
        const w = openWindow(custom, { device_equalizer_current_index: data.index })
        const strip = w.view.stripView
        verify(strip.contentWidth > strip.width, "the strip is wider than its view")
        tryVerify(function () {
            const tile = preset(w, data.first)
            const x = tile.mapToItem(strip, 0, 0).x
            return x >= -0.5 && x + tile.width <= strip.width + 0.5
        }, 2000, "the chosen preset is whole in view")
        if (data.index === 0)
            compare(strip.contentX, 0)
    }

    function test_addShowsTheNewTile() {
        const w = openWindow([customText(zeros())], {})
        const strip = w.view.stripView
        tryCompare(strip, "contentX", 0)
        w.view.addButton.click()
        compare(w.dataList.length, 9)
        tryVerify(function () {
            return strip.contentX > 0 && Math.abs(strip.contentX - (strip.contentWidth - strip.width)) < 0.5
        }, 2000, "the strip shows its end")
    }

    function test_addTileAlignedWithPresets() {
        const w = openWindow([], {})
        const row = w.view.presetRow
        const plus = w.view.addButton
        const tile = preset(w, 0)
        compare(plus.mapToItem(row, 0, 0).y, tile.mapToItem(row, 0, 0).y)
        compare(plus.height, tile.height)
    }

    function test_wheelScrollsStrip() {
        const w = openWindow([customText(zeros()), customText(zeros())], {})
        const strip = w.view.stripView
        tryCompare(strip, "contentX", 0)
        // Turning the wheel towards the user moves on along the row, and back again.
        mouseWheel(strip, strip.width / 2, strip.height / 2, 0, -120)
        tryVerify(function () { return strip.contentX > 0 })
        const moved = strip.contentX
        mouseWheel(strip, strip.width / 2, strip.height / 2, 0, 120)
        tryVerify(function () { return strip.contentX < moved })
        // Never past the ends.
        for (let i = 0; i < 20; ++i)
            mouseWheel(strip, strip.width / 2, strip.height / 2, 0, -120)
        tryCompare(strip, "contentX", strip.contentWidth - strip.width)
    }
}
