import QtQuick
import QtTest
import MediaControls
import VEXOVelmora
import VEXOVelmoraHIDHotplug
import VEXOVelmoraSystemBridge
import VEXOVelmoraTracker

// One channel strip on its own: slider labels, what the gain and monitor
// sliders store, publish and send, device reports against a held handle,
// the solo rule and the running check of a channel strip.
TestCase {
    id: testCase
    name: "AudioController"
    when: windowShown
    visible: true
    width: 600
    height: 500

    readonly property var k7: ({ name: "VEXO Rovent K7", sn: "K7SN0001", version: "1.2.0",
                                 vid: 0x3A5F, pid: 0x9829, dpid: 0x9829 })
    readonly property var r40: ({ name: "VEXO Dravtel R40", sn: "R40SN0001", version: "2.0.1",
                                  vid: 0x3A5F, pid: 0x1396, dpid: 0x1396 })
    readonly property var appA: ({ name: "Alpha", iconFilePath: "file:///tmp/alpha.png",
                                   bundleIdentifier: "com.a", processIdentifier: 101, streamID: 5 })

    Component {
        id: stripComponent
        AudioController {
            height: 450
        }
    }

    Component {
        id: soloComponent
        Row {
            spacing: 10
            AudioController { objectName: "mix"; height: 450; showType: 0; bundleIdentifier: "mix" }
            AudioController { objectName: "listen"; height: 450; showType: 1; bundleIdentifier: "listen" }
            AudioController { objectName: "app"; height: 450; showType: 3; bundleIdentifier: "com.a"
                              currentApp: testCase.appA }
        }
    }

    // A stand-in for the control page, which owns the device drawer.
    Component {
        id: pageComponent
        Item {
            width: 300
            height: 500
            property QtObject deviceSettingsDrawer: QtObject {
                property bool isOpen: false
                function open() { isOpen = true }
            }
            AudioController { objectName: "mic"; height: 450; showType: 2; bundleIdentifier: "device" }
        }
    }

    SignalSpy { id: volumeSpy; signalName: "volumeChanged" }
    SignalSpy { id: eventsSpy; signalName: "eventsChanged" }

    property var caught: []
    property var _catcher: function (type, data) { caught.push({ type: type, data: data }) }
    property var _caughtTypes: []

    function catchTypes(types) {
        _caughtTypes = types
        for (let i = 0; i < types.length; ++i)
            MessageBus.subscribe(types[i], _catcher)
    }

    function init() {
        HIDHotplugManager.emitConnected({}, false)
        ConfigMgr.setValue("listen", "listen")
        ConfigMgr.resetDeviceToDefaults()
        SystemBridge.runningApps = []
        DataTrackerManager.clear()
        HIDHotplugManager.clearCalls()
        volumeSpy.clear()
        eventsSpy.clear()
    }

    function cleanup() {
        for (let i = 0; i < _caughtTypes.length; ++i)
            MessageBus.unsubscribe(_caughtTypes[i], _catcher)
        _caughtTypes = []
        caught = []
    }

    function settle(item) {
        if (isPolishScheduled(item))
            waitForItemPolished(item)
        const kids = item.children
        for (let i = 0; i < kids.length; ++i)
            settle(kids[i])
    }

    function makeStrip(props) {
        const s = createTemporaryObject(stripComponent, testCase, props)
        verify(s !== null)
        volumeSpy.target = s
        eventsSpy.target = s
        settle(testCase)
        return s
    }

    function sends() {
        return Array.prototype.filter.call(HIDHotplugManager.calls, function (c) { return c.op === "send" })
            .map(function (c) { return [c.id].concat(Array.prototype.slice.call(c.bytes)) })
    }

    function test_sliderLabel_data() {
        return [
            { tag: "K7 gain 1", device: "k7", type: 2, value: 1, label: "1%" },
            { tag: "K7 gain 15", device: "k7", type: 2, value: 15, label: "49%" },
            { tag: "K7 gain 30", device: "k7", type: 2, value: 30, label: "100%" },
            { tag: "R40 gain 0", device: "r40", type: 2, value: 0, label: "1%" },
            { tag: "R40 gain 15 (half upward)", device: "r40", type: 2, value: 15, label: "84%" },
            { tag: "R40 gain 18", device: "r40", type: 2, value: 18, label: "100%" },
            { tag: "K7 monitor 1", device: "k7", type: 1, value: 1, label: "0%" },
            { tag: "K7 monitor 22", device: "k7", type: 1, value: 22, label: "72%" },
            { tag: "R40 monitor 3", device: "r40", type: 1, value: 3, label: "23%" },
            { tag: "R40 monitor 13", device: "r40", type: 1, value: 13, label: "100%" },
            { tag: "stream volume", device: "k7", type: 0, value: 0.57, label: "57%" },
            { tag: "channel volume", device: "k7", type: 3, value: 0.005, label: "1%" }
        ]
    }

    function test_sliderLabel(data) {
        HIDHotplugManager.emitConnected(data.device === "k7" ? k7 : r40, true)
        const s = makeStrip({ showType: data.type, bundleIdentifier: "x" })
        compare(s.sliderLabel(data.value), data.label)
    }

    function test_deviceSliderDrag_data() {
        return [
            { tag: "microphone gain", type: 2, id: "device", key: "auto_gain", attr: 5,
              message: MessageBus.messageTypes.UPDATE_MIC_GAIN_LEVEL,
              event: ["话筒", "XLR输入", "增益"] },
            { tag: "monitor volume", type: 1, id: "listen", key: "device_dB", attr: 6,
              message: MessageBus.messageTypes.LISTEN_VOLUME_LEVEL,
              event: ["监听", "监听", "监听音量"] }
        ]
    }

    // A drag stores, publishes and sends the newest step; a device report
    // while the handle is held leaves the slider, the next one moves it.
    function test_deviceSliderDrag(data) {
        HIDHotplugManager.emitConnected(k7, true)
        ConfigMgr.setValue(data.key, 10)
        const s = makeStrip({ showType: data.type, bundleIdentifier: data.id })
        const slider = findChild(s, "slider")
        compare(slider.value, 10)
        catchTypes([data.message])
        HIDHotplugManager.clearCalls()

        const handle = findChild(slider, "sliderHandle")
        const p = handle.mapToItem(slider, handle.width / 2, handle.height / 2)
        mousePress(slider, p.x, p.y)
        verify(s.isManually)
        mouseMove(slider, p.x, p.y - 60, -1, Qt.LeftButton)
        mouseMove(slider, p.x, p.y - 120, -1, Qt.LeftButton)
        const dragged = slider.value
        verify(dragged > 10, "slider moved up")
        compare(Number(ConfigMgr.getValue(data.key)), dragged)
        compare(caught[caught.length - 1].data, dragged)
        tryVerify(function () { return sends().length > 0 }, 1000)
        compare(JSON.stringify(sends()[sends().length - 1]), JSON.stringify([data.attr, dragged]))
        compare(volumeSpy.count, 0, "device sliders do not touch the routing list")

        // A report while held.
        ConfigMgr.setValue(data.key, 3)
        MessageBus.publish(data.message, 3)
        compare(slider.value, dragged)

        mouseRelease(slider, p.x, p.y - 120)
        verify(!s.isManually)
        compare(eventsSpy.count, 1)
        compare(eventsSpy.signalArguments[0][0], 0)
        compare(eventsSpy.signalArguments[0][1], dragged)
        compare(JSON.stringify(DataTrackerManager.events),
                JSON.stringify([data.event.concat([String(dragged), "software"])]))

        // The drag's last step has gone out: nothing waits to be sent.
        tryVerify(function () { return !HIDDeviceMgr._flushTimer.running }, 10000)
        const sent = sends().length
        MessageBus.publish(data.message, 3)
        compare(slider.value, 3)
        tryVerify(function () { return !HIDDeviceMgr._flushTimer.running }, 10000)
        compare(sends().length, sent, "a report is not sent back")
    }

    function test_keyboardStepIsStoredNotSent_data() {
        return [
            { tag: "microphone gain", type: 2, id: "device", key: "auto_gain",
              message: MessageBus.messageTypes.UPDATE_MIC_GAIN_LEVEL },
            { tag: "monitor volume", type: 1, id: "listen", key: "device_dB",
              message: MessageBus.messageTypes.LISTEN_VOLUME_LEVEL }
        ]
    }

    function test_keyboardStepIsStoredNotSent(data) {
        HIDHotplugManager.emitConnected(k7, true)
        ConfigMgr.setValue(data.key, 10)
        const s = makeStrip({ showType: data.type, bundleIdentifier: data.id })
        catchTypes([data.message])
        HIDHotplugManager.clearCalls()
        findChild(s, "slider").forceActiveFocus()
        keyClick(Qt.Key_Up)
        compare(Number(ConfigMgr.getValue(data.key)), 11)
        compare(caught.map(function (m) { return m.data }), [11])
        // Whatever was queued for the device has gone out once the flush timer stops.
        tryVerify(function () { return !HIDDeviceMgr._flushTimer.running }, 10000)
        compare(JSON.stringify(sends()), "[]")
    }

    function test_solo() {
        const row = createTemporaryObject(soloComponent, testCase)
        settle(testCase)
        const solo = function (name) { return findChild(findChild(row, name), "soloButton") }
        const lit = function () {
            return ["mix", "listen", "app"].filter(function (n) { return solo(n).isActive })
        }
        compare(lit(), ["listen"])
        volumeSpy.target = findChild(row, "listen")
        eventsSpy.target = findChild(row, "listen")

        // The lit one stays lit, and the routing list is still asked for.
        mouseClick(solo("listen"))
        compare(lit(), ["listen"])
        compare(ConfigMgr.getValue("listen"), "listen")
        compare(volumeSpy.count, 1)
        compare(eventsSpy.signalArguments[0][0], 1)
        compare(eventsSpy.signalArguments[0][1], true)

        mouseClick(solo("app"))
        compare(lit(), ["app"])
        compare(ConfigMgr.getValue("listen"), "com.a")

        // Deleting the solo channel hands the solo to the monitor mix.
        const app = findChild(row, "app")
        const deleted = []
        app.deleteApp.connect(function () { deleted.push(true) })
        mouseClick(findChild(app, "deleteMouse"))
        compare(deleted.length, 1)
        compare(ConfigMgr.getValue("listen"), "listen")
        compare(lit(), ["listen"])
    }

    function test_muteButtonsStore_data() {
        return [
            { tag: "monitor mute", button: "monitorButton", key: "com.a_monitor", type: 2 },
            { tag: "stream mute", button: "mixButton", key: "com.a_mix", type: 3 }
        ]
    }

    function test_muteButtonsStore(data) {
        const s = makeStrip({ showType: 3, bundleIdentifier: "com.a", currentApp: appA })
        const button = findChild(s, data.button)
        mouseClick(button)
        compare(ConfigMgr.getValue(data.key), true)
        compare(volumeSpy.count, 1)
        compare(eventsSpy.signalArguments[0][0], data.type)
        compare(eventsSpy.signalArguments[0][1], true)
        mouseClick(button)
        compare(ConfigMgr.getValue(data.key), false)
        compare(eventsSpy.signalArguments[1][1], false)
    }

    function test_runningCheck() {
        const fresh = { name: "Alpha", iconFilePath: "file:///tmp/alpha2.png", bundleIdentifier: "com.a",
                        processIdentifier: 555, bundlePath: "/Applications/Alpha.app" }
        const s = makeStrip({ showType: 3, bundleIdentifier: "com.a", currentApp: appA })
        const title = findChild(s, "titleText")
        const picker = findChild(s, "pickerLoader")
        verify(!s.appIsFound)
        verify(title.visible && !picker.visible)
        compare(title.text, "Alpha")

        SystemBridge.runningApps = [fresh]
        SystemBridge.emitRunningAppsChanged()
        verify(s.appIsFound)
        verify(!title.visible && picker.visible)
        compare(s.currentApp.processIdentifier, 555)
        compare(s.currentApp.iconFilePath, "file:///tmp/alpha2.png")
        compare(s.currentApp.streamID, 5)
        verify(s.currentApp.bundlePath === undefined, "only the record's fields")
        compare(findChild(s, "picker").currentApp.processIdentifier, 555)

        SystemBridge.runningApps = []
        SystemBridge.emitRunningAppsChanged()
        verify(!s.appIsFound)
        verify(title.visible && !picker.visible)
        compare(title.text, "Alpha")
    }

    function test_microphonePictureOpensTheDrawer() {
        const page = createTemporaryObject(pageComponent, testCase)
        settle(testCase)
        verify(!page.deviceSettingsDrawer.isOpen)
        mouseClick(findChild(findChild(page, "mic"), "pictureMouse"))
        verify(page.deviceSettingsDrawer.isOpen)
    }
}
