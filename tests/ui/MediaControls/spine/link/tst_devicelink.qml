import QtQuick
import QtTest
import MediaControls
import VEXOVelmoraSettings
import VEXOVelmoraTracker
import VEXOVelmoraHIDHotplug
import VelmoraSpineSim

// The interface device manager against the real device manager and link
// stack, talking to a simulated microphone over the simulated HID layer.
TestCase {
    id: testCase
    name: "DeviceLink"

    readonly property var syncOrder: [1, 2, 3, 4, 5, 6, 7, 24, 23, 26, 3]
    property var published: []
    readonly property var recorder: function (type, data) {
        testCase.published = testCase.published.concat([{ type: type, data: data }])
    }

    function publishedOf(type) {
        return published.filter(function (m) { return m.type === type }).map(function (m) { return m.data })
    }

    function storedIn(scope, key) {
        const previous = SettingsManager.deviceScope()
        SettingsManager.setDeviceScope(scope)
        const value = SettingsManager.contains(key) ? SettingsManager.getValue(key) : undefined
        SettingsManager.setDeviceScope(previous)
        return value
    }

    // Answers the device manager has handled, by attribute id.
    property var answers: ({})
    function countAnswer(id) {
        answers[id] = (answers[id] || 0) + 1
    }

    function connectAndSync(model, attributes) {
        answers = {}
        SimDevice.plug(model, attributes)
        tryCompare(HIDDeviceMgr, "deviceReady", true, 30000)
        tryVerify(function () { return SimDevice.reads().length >= 1 + syncOrder.length }, 30000,
                  "the reset flag and the sync reach the device")
        // Every read is answered, and the answer handled.
        tryVerify(function () {
            const reads = SimDevice.reads()
            const wanted = {}
            for (const id of reads)
                wanted[id] = (wanted[id] || 0) + 1
            for (const id in wanted) {
                if ((answers[id] || 0) < wanted[id])
                    return false
            }
            return true
        }, 30000, "the sync's answers come in")
    }

    function initTestCase() {
        HIDDeviceMgr.messageReceived.connect(countAnswer)
        for (const type of Object.values(MessageBus.messageTypes))
            MessageBus.subscribe(type, recorder)
    }

    function init() {
        SimDevice.unplug()
        tryCompare(HIDDeviceMgr, "deviceReady", false, 30000)
        for (const scope of ["k7", "r40", "t90", ""]) {
            SettingsManager.setDeviceScope(scope)
            SettingsManager.clear()
        }
        ConfigMgr._load()
        published = []
    }

    function test_factoryResetFlagThenSync() {
        SettingsManager.setDeviceScope("k7")
        SettingsManager.setValue("auto_gain", 3)
        SettingsManager.setValue("device_mute", true)
        SettingsManager.setDeviceScope("")

        connectAndSync("k7", { "27": [1], "5": [20], "6": [25], "1": [0] })

        compare(SimDevice.reads().slice(0, 1 + syncOrder.length), [27].concat(syncOrder))
        compare(SettingsManager.deviceScope(), "k7")
        compare(publishedOf("update_config_message"), ["k7", true])
        compare(storedIn("k7", "auto_gain"), 20)
        compare(storedIn("k7", "device_dB"), 25)
        compare(storedIn("k7", "device_mute"), false)
        compare(publishedOf("update_mic_gain_level"), [20])
        compare(publishedOf("listen_volume_level"), [25])
        compare(publishedOf("update_auto_gain"), [0, 0], "attribute 3 is read twice on the K7")
        compare(HIDDeviceMgr.deviceName, HIDHotplugManager.getDeviceInfo().name)
    }

    function test_pageValuesReachTheDevice() {
        connectAndSync("t90", {})
        SimDevice.clearReceived()
        let colours = []
        for (let i = 0; i < 12; ++i)
            colours = colours.concat([0x00, 0x8C, 0xFF, 0x00])

        HIDDeviceMgr.sendMessage(HIDDeviceMgr.attrs.device_boom_value, [-40])
        HIDDeviceMgr.sendMessage(HIDDeviceMgr.attrs.device_boom_value, [-5])
        HIDDeviceMgr.sendMessage(HIDDeviceMgr.attrs.rgb_light_brightness, [0.579 * 100])
        HIDDeviceMgr.sendMessage(HIDDeviceMgr.attrs.background_static_effect, colours)

        tryVerify(function () { return SimDevice.attribute(25).length === 1 && SimDevice.attribute(25)[0] === 0xFB }, 30000)
        tryVerify(function () { return SimDevice.attribute(19)[0] === 57 }, 30000)
        tryVerify(function () { return SimDevice.attribute(10).length === 48 }, 30000)
        compare(SimDevice.attribute(10), colours)
        compare(SimDevice.writesOf(25), 1, "only the latest value of a tick is written")
    }

    function test_deviceChangesStoredAndPublished() {
        connectAndSync("r40", {})
        published = []
        const readsBefore = SimDevice.reads().length

        SimDevice.changeAttribute(24, [2])
        tryVerify(function () { return publishedOf("ai_jianzao_state").length === 1 }, 30000)
        compare(publishedOf("ai_jianzao_state"), [2])
        compare(storedIn("r40", "ai_jianzao"), true)
        compare(storedIn("r40", "ai_jianzao_type"), 1)

        ConfigMgr.setValue("device_boom", true)
        SimDevice.changeAttribute(27, [1])
        tryVerify(function () { return publishedOf("update_config_message").length === 1 }, 30000)
        compare(storedIn("r40", "device_boom"), false)
        compare(publishedOf("update_config_message"), [true])
        // A read of our own goes behind any the reset would have started.
        HIDHotplugManager.messageGet(9)
        tryVerify(function () { return SimDevice.reads().length > readsBefore }, 30000)
        compare(SimDevice.reads().slice(readsBefore), [9], "a reset by the device is not followed by a sync")
    }

    function test_unplugRecordsTheConnection() {
        connectAndSync("r40", {})
        const serial = HIDDeviceMgr.deviceSN
        verify(serial !== "N/A")
        published = []
        SimDevice.unplug()
        tryCompare(HIDDeviceMgr, "deviceReady", false, 30000)
        verify(publishedOf("update_firmware_disconnected").length >= 1)
        const records = DataTrackerManager.queryEvents(0).filter(function (e) { return e.source === "connected" })
        verify(records.length >= 1)
        compare(JSON.parse(records[0].eventValue).productSn, serial)
    }
}
