import QtQuick
import QtTest
import MediaControls
import VEXOVelmora
import VEXOVelmoraHIDHotplug

TestCase {
    id: testCase
    name: "AutoGainWindow"
    when: windowShown
    visible: true
    width: 400
    height: 300

    readonly property var k7: ({ name: "VEXO Rovent K7", sn: "K7SN0001", version: "V1.02",
                                 vid: 1, pid: 0x9829, dpid: 0x9829 })
    readonly property int countdownMs: 300

    Component {
        id: windowComponent
        AutoGainWindow {
            measurementDuration: testCase.countdownMs
            Component.onDestruction: ++testCase.windowsGone
        }
    }

    property int windowsGone: 0

    property var window: null

    function initTestCase() {
        // Touch the manager first so it follows the link's signals.
        compare(HIDDeviceMgr.deviceReady, false)
        HIDHotplugManager.emitConnected(k7, true)
        tryCompare(HIDDeviceMgr, "deviceReady", true)
    }

    function init() {
        // Let the connection's own sends go out first.
        tryVerify(function () { return !HIDDeviceMgr._flushTimer.running }, 10000)
        HIDHotplugManager.clearSent()
    }

    function cleanup() {
        if (window)
            window.destroy()
        window = null
        wait(0)
    }

    function open() {
        window = windowComponent.createObject(null)
        verify(window)
        window.visible = true
        return window
    }

    function sentFor(id) {
        return HIDHotplugManager.sent.filter(function (s) { return s.id === id })
                                     .map(function (s) { return s.bytes })
    }

    function item(name) {
        return findChild(window.contentItem, name)
    }

    function waitCountdown() {
        tryCompare(window, "measurementDone", true, 2000)
    }

    function test_opening_starts_measurement() {
        open()
        compare(window.measurementDone, false)
        compare(window.remainingSeconds, 10)
        compare(item("countdown").subText.text, "使用正常的音量讲话\n倒计时 10s")
        tryCompare(HIDHotplugManager, "sent", [{ id: 3, bytes: [1] }], 1000)
        waitCountdown()
        compare(window.remainingSeconds, 0)
        compare(item("countdown").subText.text, "使用正常的音量讲话\n倒计时 0s")
        // Waiting for the result: Cancel stays.
        compare(item("cancelButton").visible, true)
        compare(item("okButton").visible, false)
    }

    function test_level_messages_data() {
        return [
            { tag: "half", msgid: 0x8002, value: 15, level: 0.5 },
            { tag: "full", msgid: 0x8002, value: 30, level: 1 },
            { tag: "zero", msgid: 0x8002, value: 0, level: 0 },
            { tag: "other message", msgid: 0x8003, value: 15, level: 0 }
        ]
    }

    function test_level_messages(data) {
        open()
        HIDHotplugManager.emitPriMsg(data.msgid, data.value)
        compare(item("gainView").level, data.level)
    }

    function test_result_percentage_data() {
        return [
            { tag: "middle", step: 15, text: "49%" },
            { tag: "lowest", step: 1, text: "1%" },
            { tag: "highest", step: 30, text: "100%" }
        ]
    }

    function test_result_percentage(data) {
        open()
        waitCountdown()
        MessageBus.publishUpdateMicGainLevel(data.step)
        compare(window.autoGainCompleted, true)
        compare(window.gainValue, data.step)
        compare(item("successText").text, "设置成功\n增益为 " + data.text)
        compare(item("successView").visible, true)
        compare(item("okButton").visible, true)
        compare(item("cancelButton").visible, false)
        compare(item("countdown").visible, false)
        compare(item("gainView").visible, false)
    }

    function test_gain_reports_only_after_countdown() {
        open()
        MessageBus.publishUpdateMicGainLevel(20)
        compare(window.autoGainCompleted, false, "a report during the countdown is the user's knob")
        compare(window.gainValue, 0)
        waitCountdown()
        MessageBus.publishUpdateMicGainLevel(15)
        compare(window.gainValue, 15)
        MessageBus.publishUpdateMicGainLevel(22)
        compare(window.gainValue, 15, "the first result stays")
        compare(item("successText").text, "设置成功\n增益为 49%")
    }

    function test_new_measurement_restarts_countdown() {
        open()
        waitCountdown()
        MessageBus.publishUpdateMicGainLevel(15)
        compare(window.autoGainCompleted, true)

        MessageBus.publishUpdateAutoGain(1)
        compare(window.measurementDone, false)
        compare(window.autoGainCompleted, false)
        compare(window.remainingSeconds, 10)
        compare(item("countdown").visible, true)
        compare(item("gainView").visible, true)
        compare(item("successView").visible, false)
        compare(item("okButton").visible, false)
        compare(item("cancelButton").visible, true)
        MessageBus.publishUpdateMicGainLevel(8)
        compare(window.autoGainCompleted, false)
        waitCountdown()
        MessageBus.publishUpdateMicGainLevel(8)
        compare(window.gainValue, 8)
    }

    function test_closing_paths_data() {
        return [
            { tag: "cancel", how: "cancel", sent: [[1], [0]] },
            { tag: "ok", how: "ok", sent: [[1]] },
            { tag: "title bar", how: "title", sent: [[1]] },
            { tag: "device ends with 0", how: "bus0", sent: [[1]] },
            { tag: "device ends with false", how: "busfalse", sent: [[1]] }
        ]
    }

    function test_closing_paths(data) {
        const before = HIDHotplugManager.priMsgReceivers()
        open()
        tryCompare(HIDHotplugManager, "sent", [{ id: 3, bytes: [1] }], 1000)
        if (data.how === "ok") {
            waitCountdown()
            MessageBus.publishUpdateMicGainLevel(15)
            mouseClick(item("okButton"))
        } else if (data.how === "cancel") {
            mouseClick(item("cancelButton"))
        } else if (data.how === "title") {
            window.close()
        } else {
            MessageBus.publishUpdateAutoGain(data.how === "bus0" ? 0 : false)
        }
        compare(window.closing, true)
        window = null
        // Destroyed after the fade, which ends its level listening; the cancel
        // goes out with the next flush.
        tryVerify(function () { return HIDHotplugManager.priMsgReceivers() === before }, 30000,
                  "the window is destroyed after it closes")
        tryVerify(function () { return !HIDDeviceMgr._flushTimer.running }, 10000)
        compare(sentFor(3), data.sent)
    }

    function test_no_level_listener_left_behind() {
        const before = HIDHotplugManager.priMsgReceivers()
        for (let i = 0; i < 3; ++i) {
            const w = open()
            w.close()
            window = null
            tryVerify(function () { return HIDHotplugManager.priMsgReceivers() === before }, 2000)
        }
        // Nothing reacts any more, not even with the "meter missing" warning.
        failOnWarning(/gain_view/)
        HIDHotplugManager.emitPriMsg(0x8002, 15)
    }

    function test_missing_meter_warns() {
        open()
        window.gainView = null
        ignoreWarning("AutoGainWindow: gain_view 未初始化，忽略 setLevel 调用")
        HIDHotplugManager.emitPriMsg(0x8002, 15)
    }

    // Closed by the user (it then removes itself), destroyed, or gone with
    // the page that opened it (as the application opens it), the window and
    // its content go without a warning. The offscreen platform's own note on
    // window opacity is not the window's.
    function test_destroyed_without_warnings_data() {
        return [{ tag: "closed", how: "close" }, { tag: "destroyed", how: "destroy" },
                { tag: "with its owner", how: "owner" }]
    }

    Component {
        id: ownerComponent
        Item { Component.onDestruction: ++testCase.ownersGone }
    }
    property int ownersGone: 0

    function test_destroyed_without_warnings(data) {
        failOnWarning(/^(?!This plugin does not support setting window opacity)/)
        if (data.how === "owner") {
            const owner = ownerComponent.createObject(testCase)
            const w = VxConfig.createWindow("AutoGainWindow", owner)
            verify(w && w.gainView)
            HIDHotplugManager.emitPriMsg(0x8002, 15)
            const before = ownersGone
            owner.destroy()
            tryCompare(testCase, "ownersGone", before + 1, 3000)
            wait(0)
            return
        }
        open()
        verify(window.gainView)
        HIDHotplugManager.emitPriMsg(0x8002, 15)
        const gone = windowsGone
        if (data.how === "close")
            window.close()
        else
            window.destroy()
        window = null
        tryCompare(testCase, "windowsGone", gone + 1, 3000)
        wait(0)
    }
}
