import QtQuick
import QtTest
import MediaControls
import VEXOVelmora
import VEXOVelmoraHIDHotplug
import MixerDriverTest

// The mixer through the real system bridge: the virtual driver's routing
// table is the routing list as built (without process ids), follows a click,
// and the driver's levels of the captured inputs reach their strips.
TestCase {
    id: testCase
    name: "MixerOverDriver"
    when: windowShown
    visible: true
    width: 1400
    height: 600

    readonly property var k7: ({ name: "VEXO Rovent K7", sn: "K7SN0001", version: "1.2.0",
                                 vid: 0x3A5F, pid: 0x9829, dpid: 0x9829 })

    Component {
        id: mixerComponent
        MainSettings {
            width: testCase.width
            height: testCase.height
        }
    }

    function settle(item) {
        if (isPolishScheduled(item))
            waitForItemPolished(item)
        const kids = item.children
        for (let i = 0; i < kids.length; ++i)
            settle(kids[i])
    }

    function entryOf(table, bundleID) {
        for (let i = 0; i < table.length; ++i) {
            if (table[i].bundleID === bundleID)
                return table[i]
        }
        return null
    }

    // A microphone whose region cannot be made is captured, but the driver
    // never hears it: the window says so, and stops saying so once the
    // region is made.
    function test_warnsWhileTheMicrophoneCannotBeHandedOver() {
        if (!DriverProbe.hasDevice("VEXO Rovent K7"))
            DriverProbe.addInput("VEXO Rovent K7")
        HIDHotplugManager.emitConnected(k7, true)
        const mixer = createTemporaryObject(mixerComponent, testCase)
        const warning = findChild(mixer, "micHandoverWarning")
        verify(warning !== null)
        tryVerify(function () { return DriverProbe.routingTable().length > 0 }, 3000, "table written")
        verify(!warning.visible)

        verify(DriverProbe.blockRegions(true))
        verify(DriverProbe.restartEngine())
        tryVerify(function () { return warning.visible }, 8000, "warning shown")

        verify(DriverProbe.blockRegions(false))
        verify(DriverProbe.restartEngine())
        tryVerify(function () { return !warning.visible }, 8000, "warning gone")
    }

    function cleanupTestCase() {
        DriverProbe.stopEngine()
    }

    function test_routingTableAndLevels() {
        DriverProbe.addInput("VEXO Rovent K7")
        DriverProbe.addInput("Mic X")
        HIDHotplugManager.emitConnected(k7, true)
        ConfigMgr.setStringList("appList", [
            JSON.stringify({ name: "Alpha", bundleIdentifier: "com.a", processIdentifier: 101, streamID: 0 }),
            JSON.stringify({ name: "Mic X", bundleIdentifier: "Mic X", processIdentifier: "Mic X",
                             isInput: true, streamID: 0 })])
        ConfigMgr.setValue("listen", "Mic X")
        ConfigMgr.setValue("com.a_dB", 0.3)
        ConfigMgr.setValue("com.a_monitor", true)

        const mixer = createTemporaryObject(mixerComponent, testCase)
        tryVerify(function () { return DriverProbe.routingTable().length === 5 }, 3000, "table written")
        const table = DriverProbe.routingTable()
        compare(table.map(function (e) { return e.bundleID }),
                ["com.a", "%%Mic X", "__input2_device__", "__input1_device__", "%0%VEXO Rovent K7"])
        for (let i = 0; i < table.length; ++i) {
            verify(table[i].processID === undefined, "no process id reaches the driver")
            compare(table[i].deviceName, "VEXO Rovent K7")
        }
        const a = entryOf(table, "com.a")
        fuzzyCompare(a.input1.volume, 0.3, 1e-9)
        compare(a.input1.muted, true)
        compare(a.input2.muted, false)
        const x = entryOf(table, "%%Mic X")
        compare(x.solo, true)
        compare(x.streamID, 2)
        verify(entryOf(table, "__input2_device__").input1 === undefined)
        verify(entryOf(table, "__input1_device__").input2 === undefined)
        verify(entryOf(table, "__input1_device__").streamID === undefined)

        // A click reaches the driver.
        settle(testCase)
        mouseClick(findChild(findChild(mixer, "channelStrip1"), "mixButton"))
        tryVerify(function () {
            const e = entryOf(DriverProbe.routingTable(), "%%Mic X")
            return e !== null && e.input2.muted === true
        }, 3000, "stream mute written")

        // Captured inputs come back as levels on their strips.
        const micMeter = findChild(findChild(mixer, "microphoneStrip"), "meter")
        const xMeter = findChild(findChild(mixer, "channelStrip1"), "meter")
        tryVerify(function () { return micMeter.leftLevel > 0.1 }, 8000, "microphone level shown")
        tryVerify(function () { return xMeter.leftLevel > 0.1 }, 8000, "input level shown")
        compare(findChild(findChild(mixer, "channelStrip0"), "meter").leftLevel, 0)
    }
}
