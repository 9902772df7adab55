import QtQuick
import QtQuick.Controls
import QtTest
import MediaControls
import VEXOVelmora
import VEXOVelmoraHIDHotplug
import VEXOVelmoraNetwork
import VEXOVelmoraSystemBridge
import MainwinTest

TestCase {
    id: testCase
    name: "WelcomeLayout"
    when: windowShown
    visible: true
    width: 1300
    height: 770

    readonly property int timeoutMs: 400
    readonly property int successDelayMs: 200

    readonly property var k7: ({ name: "VEXO Rovent K7", sn: "K7SN0001", version: "1.2.0",
                                 vid: 0x3A5F, pid: 0x9829, dpid: 0x9829 })
    readonly property var r40: ({ name: "VEXO Dravtel R40", sn: "R40SN0001", version: "2.0.1",
                                  vid: 0x3A5F, pid: 0x1396, dpid: 0x1396 })

    Component {
        id: fixture
        StackView {
            width: testCase.width
            height: testCase.height
            initialItem: WelcomeLayout {
                upgradeTimeoutInterval: testCase.timeoutMs
                upgradeSuccessDelay: testCase.successDelayMs
                controlPageUrl: Qt.resolvedUrl("ControlPageStub.qml")
            }
        }
    }

    property var stack: null
    property var page: null
    property var lastInfo: ({})

    function init() {
        // Every case starts with no device and no stored image.
        HIDHotplugManager.setPresent(false)
        HIDHotplugManager.emitConnected({}, false)
        ConfigMgr.setValue("upgradeFirmwareFilePath", "")
        MessageDialogMgr.closeAllDialogs()
        stack = createTemporaryObject(fixture, testCase)
        page = stack.currentItem
        HIDHotplugManager.clearCalls()
        NetworkManager.clearRequests()
        lastInfo = {}
    }

    function connectDevice(info) {
        lastInfo = info
        HIDHotplugManager.setPresent(true)
        HIDHotplugManager.emitConnected(info, true)
    }

    function disconnectDevice(present) {
        HIDHotplugManager.setPresent(present)
        HIDHotplugManager.emitConnected(lastInfo, false)
    }

    function downloads() {
        return NetworkManager.requests.filter(function (r) { return r.method === "download" })
    }

    function lastDownloadId() {
        const list = downloads()
        verify(list.length > 0, "a download was started")
        return list[list.length - 1].id
    }

    // Device manager calls of the upgrade, as "upgrade" or "start".
    function upgradeCalls() {
        return HIDHotplugManager.calls.filter(function (c) {
            return c.op === "upgrade" || c.op === "start"
        }).map(function (c) { return c.op })
    }

    function button(name) {
        return findChild(page, name)
    }

    // The upgrade screen's buttons do not exist before it first shows.
    function visibleButtons() {
        return ["cancelButton", "okButton", "retryButton"].filter(function (n) {
            const b = button(n)
            return b !== null && b.visible
        })
    }

    function timerRunning() {
        return findChild(page, "upgradeTimeoutTimer").running
    }

    // Runs one step of a scripted upgrade.
    function runStep(step) {
        switch (step[0]) {
        case "connect": connectDevice(step[1] === "k7" ? k7 : r40); break
        case "disconnect": disconnectDevice(step[1]); break
        case "bus": MessageBus.publishUpdateFirmware(step[1]); break
        case "store": ConfigMgr.setValue("upgradeFirmwareFilePath", step[1]); break
        case "signal": HIDHotplugManager.emitUpgradeSignal(); break
        case "dlProgress": NetworkManager.progress(lastDownloadId(), step[1], step[2]); break
        case "dlDone": NetworkManager.answer(lastDownloadId(), true, {}); wait(30); break
        case "dlFail": NetworkManager.fail(lastDownloadId(), 5, "Operation canceled"); wait(30); break
        case "progress": HIDHotplugManager.emitProgress(step[1], step[2]); break
        case "wait": wait(step[1]); break
        case "until": tryCompare(page, "upgradeStatus", step[1], 30000); break
        case "mark": marks[step[1]] = Date.now(); break
        case "click": mouseClick(button(step[1])); break
        case "expect": compare(page[step[1]], step[2], "during the script: " + step[1]); break
        case "expectTimer": compare(timerRunning(), step[1], "watchdog running"); break
        default: fail("unknown step " + step[0])
        }
    }

    // Times the script marked, and when the status last changed.
    property var marks: ({})
    property real statusChangedAt: 0
    Connections {
        target: page
        function onUpgradeStatusChanged() { testCase.statusChangedAt = Date.now() }
    }

    function test_upgradeFlow_data() {
        const url = "https://fw.example/firmware/k7.bin"
        const T = timeoutMs + 150
        const D = successDelayMs + 100
        return [
            { tag: "download and flash to success",
              steps: [["connect", "k7"], ["bus", url], ["expect", "isUpdateFirmware", true],
                      ["dlProgress", 50, 100], ["expect", "progressValue", 0.5], ["dlDone"],
                      ["progress", 40, "升级中"], ["expect", "progressValue", 0.4],
                      ["progress", 100, "升级成功"], ["expect", "upgradeSucceeded", true],
                      ["expect", "upgradeStatus", 0], ["expect", "resultVisible", false], ["until", 1]],
              status: 1, buttons: ["okButton"], calls: ["upgrade"], stored: true, updating: true },
            { tag: "download fails",
              steps: [["connect", "k7"], ["bus", url], ["dlFail"]],
              status: 3, buttons: ["cancelButton", "retryButton"], calls: [], stored: false, updating: true },
            { tag: "plain address refused at once",
              steps: [["connect", "k7"], ["bus", "http://fw.example/k7.bin"], ["until", 3]],
              status: 3, buttons: ["cancelButton", "retryButton"], calls: [], stored: false, updating: true },
            { tag: "empty address",
              steps: [["connect", "k7"], ["bus", ""]],
              status: 3, buttons: ["cancelButton", "retryButton"], calls: [], stored: false, updating: true },
            { tag: "failure text at 100 is a failure",
              steps: [["connect", "r40"], ["bus", url], ["dlDone"], ["progress", 100, "升级失败,校验失败"],
                      ["expectTimer", false], ["wait", D]],
              status: 2, buttons: ["cancelButton", "retryButton"], calls: ["upgrade"], stored: true, updating: true },
            { tag: "refusal text is a failure",
              steps: [["connect", "r40"], ["bus", url], ["dlDone"], ["progress", 0, "不可以升级电量低"]],
              status: 2, buttons: ["cancelButton", "retryButton"], calls: ["upgrade"], stored: true, updating: true },
            { tag: "watchdog while flashing",
              steps: [["connect", "k7"], ["bus", url], ["dlDone"], ["progress", 10, "升级中"],
                      ["wait", timeoutMs * 3 / 8], ["expect", "upgradeStatus", 0], ["mark", "progress"],
                      ["progress", 20, "升级中"], ["until", 2]], failsAfter: "progress",
              status: 2, buttons: ["cancelButton", "retryButton"], calls: ["upgrade"], stored: true, updating: true },
            { tag: "watchdog while downloading",
              steps: [["connect", "k7"], ["bus", url], ["dlProgress", 10, 100], ["until", 2]],
              status: 2, buttons: ["cancelButton", "retryButton"], calls: [], stored: false, updating: true },
            { tag: "late download after the watchdog is dropped",
              steps: [["connect", "k7"], ["bus", url], ["until", 2], ["dlDone"]],
              status: 2, buttons: ["cancelButton", "retryButton"], calls: [], stored: false, updating: true },
            { tag: "success survives disconnection and late failure",
              steps: [["connect", "r40"], ["bus", url], ["dlDone"], ["progress", 100, "升级成功"],
                      ["disconnect", false], ["progress", 0, "升级失败"], ["until", 1]],
              status: 1, buttons: ["okButton"], calls: ["upgrade"], stored: true, updating: true },
            { tag: "progress after success leaves watchdog and bar",
              steps: [["connect", "k7"], ["bus", url], ["dlDone"], ["progress", 100, "升级成功"],
                      ["progress", 50, "升级中"], ["expectTimer", false], ["expect", "progressValue", 1],
                      ["until", 1], ["wait", T]],
              status: 1, buttons: ["okButton"], calls: ["upgrade"], stored: true, updating: true },
            { tag: "K7 leaving USB waits, then the watchdog fails it",
              steps: [["connect", "k7"], ["bus", url], ["dlDone"], ["progress", 3, "升级中"],
                      ["disconnect", false], ["expect", "upgradeStatus", 0], ["expect", "resultVisible", false],
                      ["expect", "deviceConnectedState", false], ["until", 2]],
              status: 2, buttons: ["cancelButton", "retryButton"], calls: ["upgrade"], stored: true, updating: true },
            { tag: "R40 unplugged while flashing fails at once",
              steps: [["connect", "r40"], ["bus", url], ["dlDone"], ["progress", 30, "升级中"],
                      ["disconnect", false]],
              status: 2, buttons: ["cancelButton", "retryButton"], calls: ["upgrade"], stored: true, updating: true },
            { tag: "reconnect while stuck at the start restarts the upgrade",
              steps: [["connect", "k7"], ["bus", url], ["dlDone"], ["progress", 3, "升级中"],
                      ["disconnect", false], ["connect", "k7"], ["expect", "upgradeStatus", 0]],
              status: 0, buttons: [], calls: ["upgrade", "upgrade"], stored: true, updating: true },
            { tag: "reconnect past 5 percent does not restart",
              steps: [["connect", "k7"], ["bus", url], ["dlDone"], ["progress", 30, "升级中"],
                      ["disconnect", false], ["connect", "k7"]],
              status: 0, buttons: [], calls: ["upgrade"], stored: true, updating: true },
            { tag: "boot loader resumes the stored image",
              steps: [["store", "/tmp/stored-k7.bin"], ["signal"], ["expect", "progressVisible", true]],
              status: 0, buttons: [], calls: ["upgrade"], stored: true, updating: true },
            { tag: "boot loader without stored image changes nothing",
              steps: [["signal"]],
              status: 0, buttons: [], calls: [], stored: false, updating: false },
            { tag: "retry downloads again",
              steps: [["connect", "k7"], ["bus", url], ["dlFail"], ["click", "retryButton"],
                      ["expect", "progressVisible", true], ["dlDone"]],
              status: 0, buttons: [], calls: ["upgrade"], stored: true, updating: true, downloads: 2 },
            { tag: "retry without a device is ignored",
              steps: [["connect", "r40"], ["bus", url], ["dlFail"], ["disconnect", false], ["click", "retryButton"]],
              status: 3, buttons: ["cancelButton", "retryButton"], calls: [], stored: false, updating: true, downloads: 1 },
            { tag: "retry without address resumes the stored image",
              steps: [["store", "/tmp/stored-k7.bin"], ["connect", "k7"], ["signal"], ["progress", 20, "升级失败"],
                      ["click", "retryButton"]],
              status: 0, buttons: [], calls: ["upgrade", "upgrade"], stored: true, updating: true, downloads: 0 },
            { tag: "cancel returns home and restarts the device manager",
              steps: [["connect", "k7"], ["bus", url], ["dlFail"], ["click", "cancelButton"]],
              status: 3, buttons: [], calls: ["start"], stored: false, updating: false },
            { tag: "OK after success returns home",
              steps: [["connect", "k7"], ["bus", url], ["dlDone"], ["progress", 100, "升级成功"], ["until", 1],
                      ["click", "okButton"]],
              status: 1, buttons: [], calls: ["upgrade", "start"], stored: true, updating: false }
        ]
    }

    function test_upgradeFlow(data) {
        marks = {}
        for (const step of data.steps)
            runStep(step)
        // The watchdog fails it one time-out after the last sign of life, not
        // after the first (which came three eighths of one earlier); its
        // timer's clock may run a little ahead of this one.
        if (data.failsAfter)
            verify(statusChangedAt - marks[data.failsAfter] >= timeoutMs * 3 / 4,
                   "failed " + (statusChangedAt - marks[data.failsAfter]) + " ms after the last progress")
        compare(page.isUpdateFirmware, data.updating, "upgrade screen")
        compare(page.upgradeStatus, data.status, "status")
        compare(visibleButtons(), data.buttons, "buttons")
        compare(upgradeCalls(), data.calls, "device manager calls")
        // Result buttons are drawn at their full 40 px.
        for (const name of data.buttons) {
            compare(button(name).height, 40, name)
            compare(button(name).background.y, 0, name)
            compare(button(name).background.height, 40, name)
        }
        const stored = String(ConfigMgr.getValue("upgradeFirmwareFilePath"))
        compare(stored !== "", data.stored, "stored image path")
        // Every image handed on is the stored one.
        for (const c of HIDHotplugManager.calls.filter(function (c) { return c.op === "upgrade" }))
            compare(c.arg, stored)
        if (data.downloads !== undefined)
            compare(downloads().length, data.downloads, "downloads")
    }

    // A failed firmware download says why: no connection, the server, or the file.
    function test_downloadFailureSaysWhy_data() {
        const url = "https://fw.example/firmware/k7.bin"
        const net = "固件下载失败：无法连接网络", server = "固件下载失败：服务器出错", file = "固件下载失败：文件已损坏"
        return [
            { tag: "connection refused", address: url, fail: [1, "Connection refused"], text: net },
            { tag: "timed out", address: url, fail: [5, "Operation canceled"], text: net },
            { tag: "connection lost", address: url, fail: [99, "Network disconnection"], text: net },
            { tag: "server error", address: url, fail: [401, "Internal Server Error"], text: server },
            { tag: "not found", address: url, fail: [203, "Not Found"], text: server },
            { tag: "plain address refused", address: "http://fw.example/k7.bin", text: server },
            { tag: "no address", address: "", text: server },
            { tag: "broken transfer", address: url, fail: [399, "Protocol failure"], text: file },
            { tag: "file not kept", address: url, answer: { error: "Cannot open file: /x", error_code: -1 }, text: file },
        ]
    }

    function test_downloadFailureSaysWhy(data) {
        connectDevice(k7)
        MessageBus.publishUpdateFirmware(data.address)
        if (data.fail)
            NetworkManager.fail(lastDownloadId(), data.fail[0], data.fail[1])
        else if (data.answer)
            NetworkManager.answer(lastDownloadId(), false, data.answer)
        tryCompare(page, "upgradeStatus", 3)
        compare(findChild(page, "statusText").text, data.text)
        compare(visibleButtons(), ["cancelButton", "retryButton"])
    }

    Component {
        id: defaultFixture
        StackView {
            width: testCase.width
            height: testCase.height
            initialItem: WelcomeLayout {}
        }
    }

    // Default intervals (60 s watchdog, 3 s success delay); the delay also runs at its real length.
    function test_realIntervals() {
        const realStack = createTemporaryObject(defaultFixture, testCase)
        page = realStack.currentItem
        compare(findChild(page, "upgradeTimeoutTimer").interval, 60000)
        compare(findChild(page, "upgradeSuccessDelayTimer").interval, 3000)
        connectDevice(r40)
        ConfigMgr.setValue("upgradeFirmwareFilePath", "/tmp/stored-r40.bin")
        HIDHotplugManager.emitUpgradeSignal()
        const succeeded = Date.now()
        HIDHotplugManager.emitProgress(100, "升级成功")
        compare(page.upgradeStatus, 0)
        verify(!page.resultVisible)
        tryCompare(page, "upgradeStatus", 1, 30000)
        verify(page.resultVisible)
        verify(statusChangedAt - succeeded >= 2700, "still updating before 3 s: shown after "
               + (statusChangedAt - succeeded) + " ms")
    }

    function test_downloadPath() {
        connectDevice(k7)
        MessageBus.publishUpdateFirmware("https://fw.example/firmware/k7.bin")
        const request = downloads()[0]
        compare(request.url, "https://fw.example/firmware/k7.bin")
        const target = String(request.data.target)
        verify(target.endsWith(".bin"))
        verify(target.startsWith(SystemBridge.getTempDirectory()), target)
        NetworkManager.answer(request.id, true, {})
        tryVerify(function () { return upgradeCalls().length === 1 })
        compare(HIDHotplugManager.calls.filter(function (c) { return c.op === "upgrade" })[0].arg, target)
    }

    function test_homeAndControlPage() {
        const getStarted = button("getStartedButton")
        verify(!getStarted.visible)
        verify(button("descriptionText").visible)
        page.enterControlPage()
        compare(stack.depth, 1, "no push without a device")

        // Still being identified: nothing changes.
        HIDHotplugManager.setPresent(true)
        HIDHotplugManager.emitConnected({ name: "VEXO Rovent K7", sn: "N/A", dpid: 0x9829 }, true)
        verify(!page.deviceConnectedState)

        connectDevice(k7)
        verify(page.deviceConnectedState)
        compare(page.connectedDeviceName, "VEXO Rovent K7")
        compare(button("homeTitle").text, "VEXO Rovent K7")
        verify(getStarted.visible)
        compare(getStarted.background.y, 0)
        compare(getStarted.background.height, 50, "drawn at its full height")
        verify(button("connectedLabel").visible)
        mouseClick(getStarted)
        tryCompare(stack, "depth", 2)
        compare(stack.currentItem.objectName, "controlPageStub")
    }

    function test_disconnectOnControlPage_data() {
        return [
            { tag: "device still on USB", present: true, depth: 2, connected: true },
            { tag: "device unplugged", present: false, depth: 1, connected: false }
        ]
    }

    function test_disconnectOnControlPage(data) {
        connectDevice(k7)
        page.enterControlPage()
        tryCompare(stack, "busy", false)
        compare(stack.depth, 2)
        disconnectDevice(data.present)
        tryCompare(stack, "busy", false)
        compare(stack.depth, data.depth)
        compare(page.deviceConnectedState, data.connected)
    }

    function test_firmwareUpdateLeavesControlPage() {
        connectDevice(r40)
        page.enterControlPage()
        tryCompare(stack, "busy", false)
        MessageBus.publishUpdateFirmware("https://fw.example/r40.bin")
        tryCompare(stack, "depth", 1)
        verify(page.isUpdateFirmware)
        verify(findChild(page, "upgradeView").visible)
        verify(!findChild(page, "homeView").visible)
    }

    function test_picture_data() {
        return [
            { tag: "no device", device: null, upgrading: false, file: "icons/home_img.png" },
            { tag: "K7 connected", device: "k7", upgrading: false, file: "icons/device_k7.png" },
            { tag: "R40 connected", device: "r40", upgrading: false, file: "icons/device_r40.png" },
            { tag: "R40 upgrading", device: "r40", upgrading: true, file: "icons/device2_r40.png" }
        ]
    }

    function test_picture(data) {
        if (data.device)
            connectDevice(data.device === "k7" ? k7 : r40)
        if (data.upgrading)
            MessageBus.publishUpdateFirmware("https://fw.example/fw.bin")
        const source = String(findChild(page, "devicePicture").source)
        verify(source.endsWith("/VEXOVelmora/" + data.file), source)
    }

    function test_statusTextRetranslates() {
        connectDevice(r40)
        MessageBus.publishUpdateFirmware("https://fw.example/r40.bin")
        NetworkManager.answer(lastDownloadId(), true, {})
        tryVerify(function () { return upgradeCalls().length === 1 })
        HIDHotplugManager.emitProgress(10, "升级失败")
        compare(findChild(page, "statusText").text, "升级失败")
        TestHelper.setMarkingTranslator("WelcomeLayout")
        compare(findChild(page, "statusText").text, "T:升级失败")
        TestHelper.setMarkingTranslator("")
        compare(findChild(page, "statusText").text, "升级失败")
    }

    function test_startsAppUpdateCheckOnce() {
        verify(MessageDialogMgr.appUpdateCheckStarted)
        // Later pages of the same run ask nothing more.
        const second = createTemporaryObject(fixture, testCase)
        verify(second)
        compare(NetworkManager.requests.filter(function (r) { return r.url.endsWith("/vexo/pc/update/software") }).length, 0)
    }
}
