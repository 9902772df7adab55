import QtQuick
import QtTest
import MediaControls
import VEXOVelmoraSettings
import VEXOVelmoraTracker
import VEXOVelmoraHIDHotplug
import VEXOVelmoraSystemBridge
import VEXOVelmoraNetwork

TestCase {
    id: testCase
    name: "HIDDeviceMgr"

    readonly property var k7: ({ dpid: 0x9829, vid: 1, pid: 0x20, name: "VEXO Rovent K7", sn: "SN-K7", version: "V1.02" })
    readonly property var r40: ({ dpid: 0x1396, vid: 1, pid: 0x21, name: "VEXO Dravtel R40", sn: "SN-R40", version: "V2.00" })
    readonly property var t90: ({ dpid: 0x1397, vid: 1, pid: 0x22, name: "VEXO Dravtel T90", sn: "SN-T90", version: "V2.01" })
    readonly property var syncOrder: [1, 2, 3, 4, 5, 6, 7, 24, 23, 26, 3]
    readonly property var trackedKeys: ["device_mute", "device_phantom", "auto_gain_on", "auto_gain",
        "device_dB", "device_mic_ratio", "device_boom", "ai_jianzao", "ai_jianzao_type",
        "color_bg_other_lighting", "color_bg_other_close_rgb"]

    property var published: []
    readonly property var recorder: function (type, data) {
        testCase.published = testCase.published.concat([{ type: type, data: data }])
    }

    SignalSpy { id: connectedSpy; target: HIDDeviceMgr; signalName: "deviceConnected" }
    SignalSpy { id: receivedSpy; target: HIDDeviceMgr; signalName: "messageReceived" }
    SignalSpy { id: infoSpy; target: HIDDeviceMgr; signalName: "deviceInfoChanged" }
    SignalSpy { id: progressSpy; target: HIDDeviceMgr; signalName: "upgradeFirmwareProgress" }
    SignalSpy { id: bootSpy; target: HIDDeviceMgr; signalName: "upgradeFirmwareSignal" }

    function merged(base, changes) {
        const m = {}
        for (const k in base) m[k] = base[k]
        for (const k in changes) {
            if (changes[k] === undefined) delete m[k]
            else m[k] = changes[k]
        }
        return m
    }

    function calls(op) {
        return HIDHotplugManager.calls.filter(function (c) { return !op || c.op === op })
    }
    function gets() { return calls("get").map(function (c) { return c.id }) }
    function sends() { return calls("send").map(function (c) { return [c.id, c.bytes] }) }

    function events() {
        const list = DataTrackerManager.queryEvents(0)
        const plain = []
        for (let i = 0; i < list.length; ++i) plain.push(list[i])
        return plain.sort(function (a, b) { return a.id - b.id })
    }

    function publishedOf(type) {
        return published.filter(function (m) { return m.type === type }).map(function (m) { return m.data })
    }

    function connectReady(info) {
        HIDHotplugManager.emitConnected(info, true)
        verify(HIDDeviceMgr.deviceReady)
        HIDHotplugManager.emitReport(27, [0])
        verify(!HIDDeviceMgr.pendingResetCheck)
        HIDHotplugManager.clearCalls()
        published = []
        clearEvents()
    }

    function clearEvents() {
        const ids = events().map(function (e) { return e.id })
        DataTrackerManager.deleteByIds(ids)
    }

    function initTestCase() {
        HIDDeviceMgr.resetCheckInterval = 400
        for (const type of Object.values(MessageBus.messageTypes))
            MessageBus.subscribe(type, recorder)
    }

    function init() {
        HIDHotplugManager.emitConnected({}, false)
        HIDDeviceMgr._resetCheckTimer.stop()
        HIDDeviceMgr.pendingResetCheck = false
        HIDDeviceMgr._sendCache = {}
        for (const scope of ["k7", "r40", "t90", ""]) {
            SettingsManager.setDeviceScope(scope)
            SettingsManager.clear()
        }
        ConfigMgr._load()
        HIDHotplugManager.clearCalls()
        HIDHotplugManager.setPresent(true)
        clearEvents()
        published = []
        for (const spy of [connectedSpy, receivedSpy, infoSpy, progressSpy, bootSpy])
            spy.clear()
    }

    // ---- identity ----

    function test_identity_data() {
        return [
            { tag: "k7", info: k7, text: ["VEXO Rovent K7", "SN-K7", "V1.02", "32", "38953", "1"],
              pid: 32, model: [true, false, false], scope: "k7" },
            { tag: "r40", info: r40, text: ["VEXO Dravtel R40", "SN-R40", "V2.00", "33", "5014", "1"],
              pid: 33, model: [false, true, false], scope: "r40" },
            { tag: "t90", info: t90, text: ["VEXO Dravtel T90", "SN-T90", "V2.01", "34", "5015", "1"],
              pid: 34, model: [false, false, true], scope: "t90" },
            { tag: "no dpid", info: merged(k7, { dpid: undefined }),
              text: ["VEXO Rovent K7", "SN-K7", "V1.02", "32", "N/A", "1"], pid: 32, model: [false, false, false], scope: "" },
            { tag: "zero and empty", info: merged(k7, { pid: 0, name: "", vid: undefined }),
              text: ["N/A", "SN-K7", "V1.02", "N/A", "38953", "N/A"], pid: "N/A", model: [true, false, false], scope: "k7" }
        ]
    }

    function test_identity(row) {
        HIDHotplugManager.emitConnected(row.info, false)
        compare([HIDDeviceMgr.deviceName, HIDDeviceMgr.deviceSN, HIDDeviceMgr.deviceVersion,
                 HIDDeviceMgr.devicePID, HIDDeviceMgr.deviceDPID, HIDDeviceMgr.deviceVID], row.text)
        compare(HIDDeviceMgr.getDevicePID(), row.pid)
        compare([HIDDeviceMgr.isK7(), HIDDeviceMgr.isR40(), HIDDeviceMgr.isT90()], row.model)
        compare(HIDDeviceMgr.deviceScopeId(), row.scope)
        verify(HIDDeviceMgr.isDeviceReady())
    }

    function test_equalInfoStillNotifies() {
        HIDHotplugManager.emitConnected(k7, false)
        HIDHotplugManager.emitConnected(k7, false)
        compare(infoSpy.count, 2)
        compare(connectedSpy.count, 2)
        compare(connectedSpy.signalArguments[1][1], false)
        HIDHotplugManager.emitConnected(merged(k7, { version: "V1.03" }), false)
        compare(HIDDeviceMgr.deviceVersion, "V1.03")
    }

    // ---- connection sequence ----

    function test_incompleteIdentityWaits_data() {
        return [
            { tag: "no sn", missing: { sn: undefined } },
            { tag: "pid zero", missing: { pid: 0 } },
            { tag: "empty version", missing: { version: "" } },
            { tag: "no vid", missing: { vid: undefined } },
            { tag: "no name", missing: { name: undefined } }
        ]
    }

    function test_incompleteIdentityWaits(row) {
        const bridgeCalls = SystemBridge.monitorUpdates
        HIDHotplugManager.emitConnected(merged(r40, row.missing), true)
        compare(connectedSpy.count, 1)
        verify(!HIDDeviceMgr.deviceReady)
        compare(calls().length, 0)
        compare(SystemBridge.monitorUpdates, bridgeCalls)
        compare(SettingsManager.deviceScope(), "")

        HIDHotplugManager.emitConnected(r40, true)
        HIDHotplugManager.emitConnected(r40, true)   // repeated answer while ready
        verify(HIDDeviceMgr.deviceReady)
        compare(gets(), [27])
        compare(SystemBridge.monitorUpdates, bridgeCalls + 1)
        compare(publishedOf("update_config_message"), ["r40"])
    }

    function test_connectionSequence() {
        const requestsBefore = NetworkManager.requests.length
        const before = new Date().getTime()
        HIDHotplugManager.emitConnected(k7, true)
        verify(HIDDeviceMgr.deviceReady)
        verify(HIDDeviceMgr.pendingResetCheck)
        compare(SettingsManager.deviceScope(), "k7")
        compare(publishedOf("update_config_message"), ["k7"])
        compare(gets(), [27])
        verify(HIDDeviceMgr.connectTime.getTime() >= before)
        const requests = NetworkManager.requests.slice(requestsBefore)
        compare(requests.length, 1)
        verify(requests[0].url.endsWith("/vexo/pc/save/connect"))
        compare(requests[0].data.productSn, "SN-K7")
    }

    function test_connectedWithoutModelUsesBaseStore() {
        HIDHotplugManager.emitConnected(merged(t90, { dpid: undefined }), true)
        verify(HIDDeviceMgr.deviceReady)
        compare(SettingsManager.deviceScope(), "")
        compare(publishedOf("update_config_message"), [])
    }

    // ---- reset flag ----

    function test_resetFlagCheck_data() {
        return [
            { tag: "answer 0", answer: 0, reset: false },
            { tag: "answer 1", answer: 1, reset: true },
            { tag: "no answer", answer: null, reset: false }
        ]
    }

    function test_resetFlagCheck(row) {
        SettingsManager.setDeviceScope("k7")
        SettingsManager.setValue("auto_gain", 3)
        SettingsManager.setDeviceScope("")
        const connected = Date.now()
        HIDHotplugManager.emitConnected(k7, true)
        compare(gets(), [27])
        published = []

        if (row.answer === null) {
            // The sync starts when the check's timer ends it, not before.
            let ended = 0
            const onPending = function () { if (!HIDDeviceMgr.pendingResetCheck && !ended) ended = Date.now() }
            HIDDeviceMgr.pendingResetCheckChanged.connect(onPending)
            tryCompare(HIDDeviceMgr, "pendingResetCheck", false, 30000)
            HIDDeviceMgr.pendingResetCheckChanged.disconnect(onPending)
            // Its timer's clock may run a frame ahead of this one.
            verify(ended - connected >= HIDDeviceMgr.resetCheckInterval / 2,
                   "no sync before the time-out: " + (ended - connected) + " ms")
        } else {
            HIDHotplugManager.emitReport(27, [row.answer])
            verify(!HIDDeviceMgr.pendingResetCheck)
        }
        compare(gets(), [27].concat(syncOrder))
        compare(SettingsManager.getValue("auto_gain"), row.reset ? 15 : 3)
        compare(publishedOf("update_config_message"), row.reset ? [true] : [])
        const resets = events().filter(function (e) { return e.eventType.startsWith("恢复出厂") })
        compare(resets.length, row.reset ? 1 : 0)
        if (row.reset) {
            compare([resets[0].featureModule, resets[0].featureItem, resets[0].eventType,
                     resets[0].eventValue, resets[0].source, resets[0].productSn],
                    ["通用", "通用", "恢复出厂(重连检测)", "1", "hardware", "SN-K7"])
        }
        // The timer never fires a second sync.
        wait(HIDDeviceMgr.resetCheckInterval + 100)
        compare(gets().length, 1 + syncOrder.length)
    }

    function test_selfResetLaterOnlyReloads() {
        connectReady(r40)
        ConfigMgr.setValue("device_mute", true)
        HIDHotplugManager.emitReport(27, [1])
        compare(calls().length, 0, "nothing goes to the device")
        compare(SettingsManager.getValue("device_mute"), false)
        compare(publishedOf("update_config_message"), [true])
        const e = events()
        compare(e.length, 1)
        compare([e[0].eventType, e[0].eventValue, e[0].source], ["恢复出厂", "1", "hardware"])
    }

    // ---- reports ----

    function test_reports_data() {
        return [
            { tag: "mute", info: k7, id: 1, d0: 1, stored: { device_mute: true }, type: "mute_state", ev: ["话筒", "XLR输入", "静音"] },
            { tag: "unmute", info: k7, id: 1, d0: 0, stored: { device_mute: false }, type: "mute_state", ev: ["话筒", "XLR输入", "静音"] },
            { tag: "phantom", info: k7, id: 2, d0: 1, stored: { device_phantom: true }, type: "power_state", ev: ["话筒", "XLR输入", "48V幻象电源"] },
            { tag: "k7 auto gain", info: k7, id: 3, d0: 1, stored: {}, type: "update_auto_gain", ev: ["话筒", "XLR输入", "自动增益"] },
            { tag: "r40 auto gain", info: r40, id: 3, d0: 1, stored: { auto_gain_on: true }, type: "update_auto_gain_on", ev: ["话筒", "XLR输入", "自动增益"] },
            { tag: "t90 auto gain off", info: t90, id: 3, d0: 0, stored: { auto_gain_on: false }, type: "update_auto_gain_on", ev: ["话筒", "XLR输入", "自动增益"] },
            { tag: "listen output", info: k7, id: 4, d0: 1, stored: {}, type: "listen_output_state", ev: ["监听", "监听", "监听输出"] },
            { tag: "gain", info: k7, id: 5, d0: 27, stored: { auto_gain: 27 }, type: "update_mic_gain_level", ev: ["话筒", "音频增强", "增益"] },
            { tag: "volume", info: r40, id: 6, d0: 9, stored: { device_dB: 9 }, type: "listen_volume_level", ev: ["监听", "监听", "监听音量"] },
            { tag: "mix", info: r40, id: 7, d0: 4, stored: { device_mic_ratio: 4 }, type: "mic_listen_ratio", ev: ["监听", "监听", "麦克风/电脑监听比"] },
            { tag: "light mode", info: k7, id: 14, d0: 2, stored: {}, type: "background_light_mode", ev: ["灯光", "背景", "模式"] },
            { tag: "clipping", info: r40, id: 23, d0: 1, stored: { device_boom: true }, type: "anti_noise_state", ev: ["话筒", "音频增强", "防破音"] },
            { tag: "ai off keeps type", info: r40, id: 24, d0: 0, stored: { ai_jianzao: false, ai_jianzao_type: 1 }, type: "ai_jianzao_state", ev: ["话筒", "音频增强", "AI降噪"] },
            { tag: "ai strong", info: r40, id: 24, d0: 2, stored: { ai_jianzao: true, ai_jianzao_type: 1 }, type: "ai_jianzao_state", ev: ["话筒", "音频增强", "AI降噪"] },
            { tag: "ai weak", info: t90, id: 24, d0: 1, stored: { ai_jianzao: true, ai_jianzao_type: 0 }, type: "ai_jianzao_state", ev: ["话筒", "音频增强", "AI降噪"] },
            { tag: "other lights", info: t90, id: 26, d0: 1, stored: { color_bg_other_lighting: true, color_bg_other_close_rgb: true }, type: "update_other_light_off", ev: ["通用", "通用", "其他灯光"] },
            { tag: "threshold", info: r40, id: 25, d0: 211, stored: {}, type: null, ev: null },
            { tag: "static colours", info: k7, id: 10, d0: 5, stored: {}, type: null, ev: null },
            { tag: "gain colour", info: k7, id: 16, d0: 3, stored: {}, type: null, ev: null }
        ]
    }

    function test_reports(row) {
        connectReady(row.info)
        if (row.tag === "ai off keeps type") {
            ConfigMgr.setValue("ai_jianzao_type", 1)
        }
        receivedSpy.clear()
        HIDHotplugManager.emitReport(row.id, [row.d0, 7, 7])

        compare(receivedSpy.count, 1)
        compare(receivedSpy.signalArguments[0][0], row.id)
        for (const key of trackedKeys) {
            if (row.stored.hasOwnProperty(key))
                compare(SettingsManager.getValue(key), row.stored[key], key)
            else if (!(row.tag === "ai off keeps type" && key === "ai_jianzao_type"))
                verify(!SettingsManager.contains(key), key + " must not be stored")
        }
        compare(published, row.type ? [{ type: row.type, data: row.d0 }] : [])
        const e = events()
        if (row.ev) {
            compare(e.length, 1)
            compare([e[0].featureModule, e[0].featureItem, e[0].eventType, e[0].eventValue, e[0].source],
                    row.ev.concat([String(row.d0), "hardware"]))
        } else {
            compare(e.length, 0)
        }
        compare(calls().length, 0, "a report sends nothing")
    }

    // ---- sending ----

    function test_sendCacheKeepsLatestInIdOrder() {
        HIDDeviceMgr.sendMessage(5, [10])
        HIDDeviceMgr.sendMessage(5, [12])
        HIDDeviceMgr.sendMessage(1, [1])
        compare(sends(), [])
        tryVerify(function () { return sends().length === 2 }, 3000)
        compare(sends(), [[1, [1]], [5, [12]]])
        // Nothing waiting: the flush timer sleeps until the next value.
        tryVerify(function () { return !HIDDeviceMgr._flushTimer.running }, 10000)
        compare(sends().length, 2, "each value goes out once")
        HIDDeviceMgr.sendMessage(7, [3])
        verify(HIDDeviceMgr._flushTimer.running)
        tryVerify(function () { return sends().length === 3 }, 3000)
    }

    function test_valueBytes_data() {
        const colour = [0x00, 0x8C, 0xFF, 0x00]
        let thirty = []
        for (let i = 0; i < 30; ++i) thirty = thirty.concat(colour)
        return [
            { tag: "-45", value: [-45], bytes: [0xD3] },
            { tag: "-40", value: [-40], bytes: [0xD8] },
            { tag: "-5", value: [-5], bytes: [0xFB] },
            { tag: "fraction", value: [37.5], bytes: [37] },
            { tag: "negative fraction", value: [-0.5], bytes: [0] },
            { tag: "booleans", value: [true, false], bytes: [1, 0] },
            { tag: "wrap", value: [300, 256, -1, 255], bytes: [44, 0, 255, 255] },
            { tag: "brightness", value: [0.57 * 100], bytes: [56] },
            { tag: "30 colours", value: thirty, bytes: thirty },
            { tag: "empty", value: [], bytes: [] }
        ]
    }

    function test_valueBytes(row) {
        HIDDeviceMgr.sendMessageNow(10, row.value)
        compare(sends(), [[10, row.bytes]])
        HIDHotplugManager.clearCalls()
        HIDDeviceMgr.sendMessage(11, row.value)
        tryVerify(function () { return sends().length === 1 }, 3000)
        compare(sends(), [[11, row.bytes]])
    }

    function test_sendNowReplacesPendingValue() {
        HIDDeviceMgr.sendMessage(19, [50])
        HIDDeviceMgr.sendMessage(26, [1])
        HIDDeviceMgr.sendMessageNow(19, [0])
        compare(sends(), [[19, [0]]])
        tryVerify(function () { return !HIDDeviceMgr._flushTimer.running }, 10000)
        compare(sends(), [[19, [0]], [26, [1]]])
    }

    function test_privateMessage() {
        HIDDeviceMgr.sendPriMessage(0x8004, [1])
        compare(calls("pri").map(function (c) { return [c.id, c.bytes] }), [[0x8004, [1]]])
    }

    // ---- disconnection ----

    function test_disconnectionRecords() {
        connectReady(k7)
        HIDDeviceMgr.hasNewFirmware = true
        const start = HIDDeviceMgr.connectTime
        wait(20)
        HIDHotplugManager.emitConnected(k7, false)
        HIDHotplugManager.emitConnected(merged(k7, { name: undefined, sn: undefined, version: undefined }), false)
        verify(!HIDDeviceMgr.deviceReady)
        verify(!HIDDeviceMgr.hasNewFirmware)
        compare(publishedOf("update_firmware_disconnected"), [true, true])
        compare(SettingsManager.deviceScope(), "k7", "the scope stays on the last model")
        compare(calls().length, 0)

        const e = events()
        compare(e.length, 2)
        const startText = Qt.formatDateTime(start, "yyyy-MM-dd HH:mm:ss")
        const records = e.map(function (ev) {
            compare([ev.featureModule, ev.featureItem, ev.eventType, ev.source], ["", "", "", "connected"])
            return JSON.parse(ev.eventValue)
        })
        compare(Object.keys(records[0]), ["trackId", "startTime", "endTime", "productSn", "productName", "duration"])
        compare([records[0].trackId, records[0].startTime, records[0].productSn, records[0].productName],
                ["trackId", startText, "SN-K7", "VEXO Rovent K7"])
        verify(records[0].duration >= 20)
        compare(typeof records[0].duration, "number")
        compare([records[1].startTime, records[1].productSn, records[1].productName], [startText, "N/A", "N/A"])
        verify(records[1].duration >= records[0].duration)
    }

    // Runs at the real 1500 ms interval.
    function test_pendingCheckSurvivesDisconnection() {
        HIDDeviceMgr.resetCheckInterval = 1500
        const started = new Date().getTime()
        HIDHotplugManager.emitConnected(k7, true)
        HIDHotplugManager.emitConnected(k7, false)
        tryCompare(HIDDeviceMgr, "pendingResetCheck", false, 30000)
        const elapsed = new Date().getTime() - started
        HIDDeviceMgr.resetCheckInterval = 400
        verify(elapsed >= 1450, "time-out after " + elapsed + " ms")
        compare(gets(), [27].concat(syncOrder))
    }

    // ---- pass-through ----

    function test_linkControlOnlyForK7_data() {
        return [
            { tag: "k7", info: k7, calls: ["stop", "start"] },
            { tag: "r40", info: r40, calls: [] },
            { tag: "t90", info: t90, calls: [] }
        ]
    }

    function test_linkControlOnlyForK7(row) {
        connectReady(row.info)
        HIDDeviceMgr.stopAndDisconnectDevice()
        HIDDeviceMgr.startAndConnectDevice()
        compare(calls().map(function (c) { return c.op }), row.calls)
    }

    function test_passThrough() {
        HIDDeviceMgr.upgradeFirmware("/tmp/fw.bin")
        compare(calls("upgrade").map(function (c) { return c.text }), ["/tmp/fw.bin"])
        HIDHotplugManager.setPresent(false)
        verify(!HIDDeviceMgr.isDevicePresent())
        HIDHotplugManager.setPresent(true)
        verify(HIDDeviceMgr.isDevicePresent())
        HIDHotplugManager.emitProgress(42, "升级中")
        HIDHotplugManager.emitUpgradeSignal()
        compare(progressSpy.count, 1)
        compare(progressSpy.signalArguments[0][0], 42)
        compare(progressSpy.signalArguments[0][1], "升级中")
        compare(bootSpy.count, 1)
    }
}
