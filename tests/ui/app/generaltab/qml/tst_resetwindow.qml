import QtQuick
import QtTest
import MediaControls
import VEXOVelmora
import VEXOVelmoraHIDHotplug

TestCase {
    id: testCase
    name: "ResetWindow"
    when: windowShown
    visible: true
    width: 200
    height: 200

    Harness { id: h }

    // Long enough that the checks made while it runs are never late on a loaded machine.
    readonly property int progressMs: 1500
    readonly property var syncReads: [1, 2, 3, 4, 5, 6, 7, 24, 23, 26, 3]
    readonly property var busTypes: [MessageBus.messageTypes.UPDATE_CONFIG_MESSAGE]

    Component {
        id: fixture
        ResetWindow { progressDuration: testCase.progressMs }
    }

    property var win: null

    // Hidden, or already gone: the window destroys itself 200 ms after closing.
    function closed() {
        return !win || !win.visible
    }

    function initTestCase() {
        HIDDeviceMgr.resetCheckInterval = 20
    }

    function build(info) {
        h.connect(info)
        // The connection's own read-back (after its reset check) is over
        // before the window opens: only the window's reads are counted.
        tryVerify(function () { return !HIDDeviceMgr.pendingResetCheck }, 30000)
        wait(50)
        ConfigMgr.setValue("device_dB", 7)
        ConfigMgr.setValue("general_hotkey_type", 2)
        ConfigMgr.setValue("device_mute", true)
        win = createTemporaryObject(fixture, testCase)
        verify(win)
        win.visible = true
        verify(waitForRendering(win.contentItem, 30000))
        HIDHotplugManager.clearCalls()
        h.listen(busTypes)
    }

    function cleanup() {
        h.unlisten(busTypes)
    }

    function button(name) {
        return findChild(win.contentItem, name)
    }

    // Whatever was queued for the device has gone out once the flush timer stops.
    function waitFlush() {
        tryVerify(function () { return !HIDDeviceMgr._flushTimer.running }, 10000)
    }

    function test_default_progress_duration() {
        const plain = Qt.createComponent("qrc:/qt/qml/VEXOVelmora/ResetWindow.qml").createObject(null)
        verify(plain)
        compare(plain.progressDuration, 3000)
        compare([plain.minimumWidth, plain.maximumWidth, plain.minimumHeight, plain.maximumHeight],
                [500, 500, 300, 300])
        compare(plain.modality, Qt.ApplicationModal)
        plain.destroy()
    }

    // OK resets the store at once, tells the device by its model's way, and
    // reads the device back when the progress has run out.
    function test_reset_data() {
        return [
            { tag: "K7", info: h.k7, pri: [{ id: 0x8004, bytes: [1] }], attr27: [], volume: 22 },
            { tag: "R40", info: h.r40, pri: [], attr27: [[1]], volume: 3 },
            { tag: "T90", info: h.t90, pri: [], attr27: [[1]], volume: 3 }
        ]
    }

    function test_reset(data) {
        build(data.info)
        // Read as the progress ends, on the clock that runs it.
        let readsBeforeDone = -1
        win.phaseChanged.connect(function () {
            if (win.phase === "done" && readsBeforeDone < 0)
                readsBeforeDone = h.calls("get").length
        })
        mouseClick(button("okButton"))
        compare(win.phase, "resetting")
        verify(findChild(win.contentItem, "progress").visible)
        compare(ConfigMgr.getValue("device_dB"), data.volume, "defaults stored at once")
        compare(ConfigMgr.getValue("general_hotkey_type"), 0)
        compare(ConfigMgr.getValue("device_mute"), false)
        compare(h.published.map(function (m) { return m.data }), [true])
        compare(h.calls("pri").map(function (c) { return { id: c.id, bytes: c.bytes } }), data.pri,
                "private message goes out at once")
        waitFlush()
        compare(h.sends(27).map(function (c) { return c.bytes }), data.attr27)
        tryCompare(win, "phase", "done", progressMs + 30000)
        compare(readsBeforeDone, 0, "no read before the progress ends")
        // The second OK takes the place of the first only once the row is laid out again.
        waitForItemPolished(button("buttonRow"))
        verify(findChild(win.contentItem, "successView").visible)
        verify(button("doneButton").visible)
        verify(!button("okButton").visible && !button("cancelButton").visible)
        compare(h.calls("get").map(function (c) { return c.id }), syncReads)
        compare(h.published.map(function (m) { return m.data }), [true, true])
        mouseClick(button("doneButton"))
        tryVerify(closed, 2000, "closed by the second OK")
    }

    function test_cancel() {
        build(h.r40)
        mouseClick(button("cancelButton"))
        tryVerify(closed, 2000, "closed by Cancel")
        wait(progressMs + 100)
        compare(ConfigMgr.getValue("device_dB"), 7)
        compare(ConfigMgr.getValue("general_hotkey_type"), 2)
        compare(HIDHotplugManager.calls.length, 0)
        compare(h.published.length, 0)
    }

    // Closed while resetting: the reset stands, the read-back does not happen.
    function test_close_while_resetting() {
        build(h.k7)
        mouseClick(button("okButton"))
        win.close()
        wait(progressMs + 300)
        compare(ConfigMgr.getValue("device_dB"), 22)
        compare(h.calls("pri").length, 1)
        compare(h.calls("get").length, 0)
        compare(h.published.length, 1)
    }
}
