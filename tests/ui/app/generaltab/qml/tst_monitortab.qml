import QtQuick
import QtTest
import MediaControls
import VEXOVelmora
import VEXOVelmoraHIDHotplug

TestCase {
    id: testCase
    name: "MonitorTab"
    when: windowShown
    visible: true
    width: 450
    height: 400

    Harness { id: h }

    Component {
        id: fixture
        MonitorTab { width: testCase.width; height: testCase.height }
    }

    property var page: null
    readonly property var busTypes: [MessageBus.messageTypes.LISTEN_VOLUME_LEVEL,
                                     MessageBus.messageTypes.MIC_LISTEN_RATIO]

    function build(info, stored) {
        h.connect(info)
        for (const key in stored)
            ConfigMgr.setValue(key, stored[key])
        page = createTemporaryObject(fixture, testCase)
        verify(page)
        verify(waitForRendering(page, 30000))
        h.clearEvents()
        HIDHotplugManager.clearCalls()
        h.listen(busTypes)
    }

    function cleanup() {
        h.unlisten(busTypes)
    }

    function slider(name) {
        return findChild(page, name)
    }

    // Pointer x of a step on a horizontal slider.
    function xOf(s, v) {
        const handle = s.handle.width
        return s.leftPadding + handle / 2 + (v - s.from) / (s.to - s.from) * (s.availableWidth - handle)
    }

    // Whatever was queued for the device has gone out once the flush timer stops.
    function waitFlush() {
        tryVerify(function () { return !HIDDeviceMgr._flushTimer.running }, 10000)
    }

    function test_range_and_tips_data() {
        return [
            { tag: "K7", info: h.k7, from: 1, to: 30,
              tips: [[1, "0%"], [15, "48%"], [30, "100%"]] },
            { tag: "R40", info: h.r40, from: 0, to: 13,
              tips: [[0, "0%"], [7, "54%"], [13, "100%"]] },
            { tag: "T90", info: h.t90, from: 0, to: 13,
              tips: [[0, "0%"], [13, "100%"]] }
        ]
    }

    function test_range_and_tips(data) {
        build(data.info, {})
        for (const name of ["mixSlider", "volumeSlider"]) {
            const s = slider(name)
            compare(s.from, data.from, name)
            compare(s.to, data.to, name)
            compare(s.stepSize, 1, name)
            for (const [v, text] of data.tips)
                compare(s.formatedValueFunc(v), text, name + " at " + v)
        }
    }

    // Volume drag: every step stored and published; the device gets the
    // latest step through the send cache; the release records one event.
    function test_volume_drag() {
        build(h.k7, { device_dB: 5 })
        const s = slider("volumeSlider")
        compare(s.value, 5)
        const y = s.height / 2
        mousePress(s, xOf(s, 5), y)
        verify(page.isManually)
        for (let v = 6; v <= 9; ++v)
            mouseMove(s, xOf(s, v), y, -1, Qt.LeftButton)
        compare(s.value, 9)
        compare(h.published.map(function (m) { return m.data }), [6, 7, 8, 9])
        verify(h.published.every(function (m) { return m.type === MessageBus.messageTypes.LISTEN_VOLUME_LEVEL }))
        compare(ConfigMgr.getValue("device_dB"), 9)
        compare(h.sends(6).length, 0, "nothing written before the flush")
        waitFlush()
        compare(h.sends(6).length, 1)
        compare(h.sends(6)[0].bytes, [9])
        compare(h.eventsOf("监听音量").length, 0, "no event while dragging")
        mouseRelease(s, xOf(s, 9), y)
        verify(!page.isManually)
        const events = h.eventsOf("监听音量")
        compare(events.length, 1)
        compare([events[0].featureModule, events[0].featureItem, events[0].eventValue, events[0].source],
                ["监听", "监听", "9", "software"])
        waitFlush()
        compare(h.calls("send").length, 1, "the release writes nothing more")
    }

    // Mix drag: nothing stored until the release; the device gets the steps.
    function test_mix_drag() {
        build(h.r40, { device_mic_ratio: 3 })
        const s = slider("mixSlider")
        compare(s.value, 3)
        const y = s.height / 2
        mousePress(s, xOf(s, 3), y)
        mouseMove(s, xOf(s, 4), y, -1, Qt.LeftButton)
        mouseMove(s, xOf(s, 6), y, -1, Qt.LeftButton)
        compare(s.value, 6)
        compare(ConfigMgr.getValue("device_mic_ratio"), 3)
        compare(h.published.length, 0)
        waitFlush()
        compare(h.sends(7).map(function (c) { return c.bytes }), [[6]])
        mouseMove(s, xOf(s, 8), y, -1, Qt.LeftButton)
        waitFlush()
        compare(h.sends(7).map(function (c) { return c.bytes }), [[6], [8]])
        compare(ConfigMgr.getValue("device_mic_ratio"), 3)
        mouseRelease(s, xOf(s, 8), y)
        compare(ConfigMgr.getValue("device_mic_ratio"), 8)
        const events = h.eventsOf("麦克风/电脑监听比")
        compare(events.length, 1)
        compare([events[0].featureModule, events[0].eventValue, events[0].source], ["监听", "8", "software"])
        compare(h.sends(6).length, 0)
    }

    // Reports move the sliders to the stored values, except while the user holds one.
    function test_reports_follow_device() {
        build(h.k7, { device_dB: 10, device_mic_ratio: 10 })
        const mix = slider("mixSlider")
        const volume = slider("volumeSlider")
        const y = mix.height / 2
        mousePress(mix, xOf(mix, 10), y)
        HIDHotplugManager.emitReport(6, [20])
        compare(ConfigMgr.getValue("device_dB"), 20, "stored by the device manager")
        compare(volume.value, 10, "held: the volume does not follow")
        mouseRelease(mix, xOf(mix, 10), y)
        compare(volume.value, 10)
        HIDHotplugManager.emitReport(7, [12])
        compare(mix.value, 12)
        HIDHotplugManager.emitReport(6, [21])
        compare(volume.value, 21)
        // The mixer's monitor strip publishes after storing.
        ConfigMgr.setValue("device_dB", 25)
        MessageBus.publishListenVolumeLevel(25)
        compare(volume.value, 25)
        waitFlush()
        compare(h.calls("send").filter(function (c) { return c.id === 6 || c.id === 7 }).length, 0,
                "following the device writes nothing")
        // Only the release recorded an event of its own.
        compare(h.events().filter(function (e) { return e.source === "software" })
                .map(function (e) { return e.eventType + "=" + e.eventValue }), ["麦克风/电脑监听比=10"])
    }
}
