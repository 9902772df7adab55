import QtQuick
import QtTest
import MediaControls
import VEXOVelmora
import VEXOVelmoraHIDHotplug
import VEXOVelmoraNetwork
import VEXOVelmoraSystemBridge

TestCase {
    id: testCase
    name: "MainLayout"
    when: windowShown
    visible: true
    width: 1300
    height: 770

    readonly property var k7: ({ name: "VEXO Rovent K7", sn: "K7SN0001", version: "V1.02",
                                 vid: 1, pid: 0x9829, dpid: 0x9829 })
    readonly property var r40: ({ name: "VEXO Dravtel R40", sn: "R40SN0001", version: "V2.01",
                                  vid: 1, pid: 0x1396, dpid: 0x1396 })
    readonly property var t90: ({ name: "VEXO Dravtel T90", sn: "T90SN0001", version: "V2.01",
                                  vid: 1, pid: 0x1397, dpid: 0x1397 })
    readonly property var other: ({ name: "Other", sn: "X1", version: "V0.01",
                                    vid: 1, pid: 0x1234, dpid: 0x1234 })

    Component {
        id: pageComponent
        MainLayout {
            width: testCase.width
            height: testCase.height
        }
    }

    // Whatever window a case leaves open is closed before the next one.
    property var page: null

    function connect(info) {
        HIDHotplugManager.emitConnected(info, true)
    }

    function cleanup() {
        if (page && page.autoGainWindow) {
            page.autoGainWindow.destroy()
            page.autoGainWindow = null
        }
        if (page)
            page.destroy()
        page = null
        wait(0)
        HIDHotplugManager.emitConnected({}, false)
        ConfigMgr.setValue("color_bg_other_close_lighting", false)
        ConfigMgr.setValue("color_bg_other_brightness", 0.5)
    }

    function openPage() {
        page = pageComponent.createObject(testCase)
        verify(page)
        HIDHotplugManager.clearSent()
        return page
    }

    function firmwareRequests() {
        return NetworkManager.requests.filter(function (r) { return r.url.indexOf("getFirmware") >= 0 }).length
    }

    function test_screen_handler_by_model_data() {
        return [
            { tag: "K7 sleeps", info: k7, screenOn: false, sent: [{ id: 19, bytes: [0] }] },
            { tag: "K7 wakes", info: k7, screenOn: true, sent: [{ id: 19, bytes: [50] }] },
            { tag: "R40 sleeps", info: r40, screenOn: false, sent: [{ id: 26, bytes: [1] }] },
            { tag: "R40 wakes", info: r40, screenOn: true, sent: [{ id: 26, bytes: [0] }] },
            { tag: "T90 sleeps", info: t90, screenOn: false, sent: [{ id: 26, bytes: [1] }] },
            { tag: "T90 wakes", info: t90, screenOn: true, sent: [{ id: 26, bytes: [0] }] },
            { tag: "unknown model", info: other, screenOn: false, sent: [] }
        ]
    }

    function test_screen_handler_by_model(data) {
        connect(data.info)
        ConfigMgr.setValue("color_bg_other_close_lighting", true)
        ConfigMgr.setValue("color_bg_other_brightness", 0.5)
        SystemBridge.resetMonitorStarts()
        openPage()
        compare(page.screenPowerMonitor, true)
        compare(SystemBridge.monitorStarts, 1)

        SystemBridge.emitScreen(data.screenOn)
        // Sent at once, not at the next flush of the send cache.
        compare(HIDHotplugManager.sent, data.sent)
        tryVerify(function () { return !HIDDeviceMgr._flushTimer.running }, 10000)
        compare(HIDHotplugManager.sent, data.sent, "nothing more follows from the send cache")
    }

    function test_option_off_then_ticked_starts_monitor() {
        connect(k7)
        SystemBridge.resetMonitorStarts()
        const receiversBefore = SystemBridge.screenReceivers()
        openPage()
        compare(page.screenPowerMonitor, false)
        compare(SystemBridge.monitorStarts, 0)
        SystemBridge.emitScreen(false)
        compare(HIDHotplugManager.sent, [])

        // The lighting tab's check box stores the option and publishes.
        ConfigMgr.setValue("color_bg_other_close_lighting", true)
        MessageBus.publishScreenPowerStateChanged(true)
        compare(page.screenPowerMonitor, true)
        compare(SystemBridge.monitorStarts, 1)
        compare(SystemBridge.screenReceivers(), receiversBefore + 1)

        // A second toggle neither starts the monitor again nor attaches twice.
        MessageBus.publishScreenPowerStateChanged(true)
        compare(SystemBridge.monitorStarts, 1)
        compare(SystemBridge.screenReceivers(), receiversBefore + 1)

        SystemBridge.emitScreen(false)
        compare(HIDHotplugManager.sent, [{ id: 19, bytes: [0] }])

        // Leaving the page detaches its handler.
        page.destroy()
        page = null
        wait(0)
        compare(SystemBridge.screenReceivers(), receiversBefore)
        HIDHotplugManager.clearSent()
        SystemBridge.emitScreen(true)
        compare(HIDHotplugManager.sent, [])
    }

    function test_option_switched_off_after_start_sends_nothing() {
        connect(t90)
        ConfigMgr.setValue("color_bg_other_close_lighting", true)
        openPage()
        compare(page.screenPowerMonitor, true)
        ConfigMgr.setValue("color_bg_other_close_lighting", false)
        MessageBus.publishScreenPowerStateChanged(false)
        SystemBridge.emitScreen(false)
        SystemBridge.emitScreen(true)
        tryVerify(function () { return !HIDDeviceMgr._flushTimer.running }, 10000)
        compare(HIDHotplugManager.sent, [])
    }

    function test_brightness_scaled_on_wake_data() {
        return [
            { tag: "full", brightness: 1, bytes: [100] },
            { tag: "quarter", brightness: 0.25, bytes: [25] },
            // 0.29 * 100 is 28.999...: rounded as the lighting tab sends it
            { tag: "rounded", brightness: 0.29, bytes: [29] },
            { tag: "rounded-up", brightness: 0.57, bytes: [57] },
            { tag: "off", brightness: 0, bytes: [0] }
        ]
    }

    function test_brightness_scaled_on_wake(data) {
        connect(k7)
        ConfigMgr.setValue("color_bg_other_close_lighting", true)
        ConfigMgr.setValue("color_bg_other_brightness", data.brightness)
        openPage()
        SystemBridge.emitScreen(true)
        compare(HIDHotplugManager.sent, [{ id: 19, bytes: data.bytes }])
    }

    function test_auto_gain_window_once_per_showing() {
        connect(k7)
        openPage()
        MessageBus.publishUpdateAutoGain(0)
        compare(page.autoGainWindow, null, "0 opens nothing")
        MessageBus.publishUpdateAutoGain(false)
        compare(page.autoGainWindow, null, "false opens nothing")

        MessageBus.publishUpdateAutoGain(1)
        const first = page.autoGainWindow
        verify(first)
        compare(first.visible, true)
        MessageBus.publishUpdateAutoGain(true)
        compare(page.autoGainWindow, first, "a second request while it is shown opens no second window")

        // A request during the closing fade is not lost to the fading window.
        first.close()
        compare(first.visible, true)
        MessageBus.publishUpdateAutoGain(1)
        const second = page.autoGainWindow
        verify(second && second !== first)
        compare(second.visible, true)

        second.close()
        tryVerify(function () { return second.visible !== true }, 2000)
        MessageBus.publishUpdateAutoGain(1)
        verify(page.autoGainWindow)
        verify(page.autoGainWindow !== second)
        compare(page.autoGainWindow.visible, true)
    }

    function test_auto_gain_window_failure_leaves_null() {
        connect(k7)
        openPage()
        page.autoGainWindowName = "NoSuchWindow"
        ignoreWarning(new RegExp("创建 Window 失败"))
        MessageBus.publishUpdateAutoGain(1)
        compare(page.autoGainWindow, null)
        page.autoGainWindowName = "AutoGainWindow"
        MessageBus.publishUpdateAutoGain(1)
        verify(page.autoGainWindow, "the next request tries again")
    }

    function test_firmware_gate_follows_page() {
        MessageDialogMgr.firmwareCheckDelay = 50
        MessageDialogMgr.appUpdateResolved = true
        connect(r40)
        tryCompare(HIDDeviceMgr, "deviceReady", true)
        MessageDialogMgr.firmwareCheckedThisSession = false
        NetworkManager.clearRequests()
        wait(150)
        compare(firmwareRequests(), 0, "no check without the control page")

        openPage()
        compare(MessageDialogMgr.controlPageActive, true)
        tryVerify(function () { return firmwareRequests() > 0 }, 30000,
                  "the control page opens the gate and checks")

        page.destroy()
        page = null
        wait(0)
        compare(MessageDialogMgr.controlPageActive, false)

        // A device that becomes ready on the welcome page gets no check.
        HIDHotplugManager.emitConnected(r40, false)
        NetworkManager.clearRequests()
        connect(r40)
        tryCompare(HIDDeviceMgr, "deviceReady", true)
        wait(200)
        compare(firmwareRequests(), 0)

        openPage()
        tryVerify(function () { return firmwareRequests() > 0 }, 30000)
        MessageDialogMgr.firmwareCheckDelay = 1500
    }

    function test_drawer_narrows_mixer_and_keeps_tab() {
        connect(k7)
        openPage()
        const drawer = page.deviceSettingsDrawer
        compare(drawer.isOpen, false)
        compare(drawer.width, 0)
        compare(page.mainSettings.width, page.width)

        drawer.open()
        tryCompare(drawer, "width", 450, 1000)
        compare(page.mainSettings.width, page.width - 450)

        const settings = page.deviceSettings
        settings.tabRow.selectIndex = 3
        const back = findChild(settings, "backButton")
        mouseClick(back)
        compare(drawer.isOpen, false)
        tryCompare(drawer, "width", 0, 1000)
        drawer.open()
        tryCompare(drawer, "width", 450, 1000)
        compare(settings.tabRow.selectIndex, 3)
        compare(settings.pageStack.currentIndex, 3)
    }

    // Closed, the drawer is out of the scene graph; it shows while it slides
    // in and out.
    function test_closedDrawerLeavesTheSceneGraph() {
        connect(k7)
        openPage()
        const drawer = page.deviceSettingsDrawer
        verify(!drawer.visible && !page.deviceSettings.visible)

        drawer.open()
        tryVerify(function () { return drawer.width > 0 }, 1000)
        verify(drawer.visible && page.deviceSettings.visible)
        tryCompare(drawer, "width", 450, 1000)
        verify(drawer.visible)

        drawer.close()
        verify(drawer.width > 0)
        verify(drawer.visible, "it is drawn while it slides out")
        tryCompare(drawer, "width", 0, 1000)
        verify(!drawer.visible && !page.deviceSettings.visible)
    }
}
