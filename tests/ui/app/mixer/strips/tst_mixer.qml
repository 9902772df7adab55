import QtQuick
import QtTest
import MediaControls
import VEXOVelmora
import VEXOVelmoraHIDHotplug
import VEXOVelmoraSystemBridge
import VEXOVelmoraTracker

// The routing mixer: routing list handed to the bridge, inputs registered
// with the engine, level fan-out, adding, deleting and switching channels,
// configuration reload and the usage events of its strips.
TestCase {
    id: testCase
    name: "MainSettings"
    when: windowShown
    visible: true
    width: 1400
    height: 600

    readonly property var k7: ({ name: "VEXO Rovent K7", sn: "K7SN0001", version: "1.2.0",
                                 vid: 0x3A5F, pid: 0x9829, dpid: 0x9829 })

    readonly property var appA: ({ name: "Alpha", iconFilePath: "file:///tmp/alpha.png",
                                   bundleIdentifier: "com.a", processIdentifier: 101, streamID: 0 })
    readonly property var appB: ({ name: "Beta", bundleIdentifier: "com.b", processIdentifier: 202, streamID: 0 })
    readonly property var inX: ({ name: "Mic X", bundleIdentifier: "Mic X", processIdentifier: "Mic X",
                                  isInput: true, streamID: 0 })
    readonly property var inY: ({ name: "Mic Y", bundleIdentifier: "Mic Y", processIdentifier: "Mic Y",
                                  isInput: true, streamID: 0 })
    readonly property var inZ: ({ name: "Mic Z", bundleIdentifier: "Mic Z", processIdentifier: "Mic Z",
                                  isInput: true, streamID: 0 })

    Component {
        id: mixerComponent
        MainSettings {
            width: testCase.width
            height: testCase.height
        }
    }

    // Messages caught on the bus, as {type, data}.
    property var caught: []
    property var _catcher: function (type, data) { caught.push({ type: type, data: data }) }
    property var _caughtTypes: []

    function catchTypes(types) {
        _caughtTypes = types
        for (let i = 0; i < types.length; ++i)
            MessageBus.subscribe(types[i], _catcher)
    }

    // Subscribes the catcher to "device" when called.
    property var _catchDevice: function (type, data) {
        if (_caughtTypes.indexOf("device") < 0) {
            _caughtTypes = _caughtTypes.concat(["device"])
            MessageBus.subscribe("device", _catcher)
        }
    }

    function cleanup() {
        MessageBus.unsubscribe("com.a", _catchDevice)
        for (let i = 0; i < _caughtTypes.length; ++i)
            MessageBus.unsubscribe(_caughtTypes[i], _catcher)
        _caughtTypes = []
        caught = []
    }

    function init() {
        HIDHotplugManager.emitConnected({}, false)
        ConfigMgr.setStringList("appList", [])
        ConfigMgr.setValue("listen", "listen")
        // Channel keys go back to their defaults.
        ConfigMgr.resetDeviceToDefaults()
        SystemBridge.clear()
        DataTrackerManager.clear()
    }

    function connectK7() {
        HIDHotplugManager.emitConnected(k7, true)
    }

    function store(channels, settings) {
        ConfigMgr.setStringList("appList", channels.map(function (r) {
            return typeof r === "string" ? r : JSON.stringify(r)
        }))
        for (const key in settings)
            ConfigMgr.setValue(key, settings[key])
    }

    function makeMixer() {
        const mixer = createTemporaryObject(mixerComponent, testCase)
        verify(mixer !== null, "mixer created")
        return mixer
    }

    // Positioners lay out on the next polish; clicks need the final places.
    function settle(item) {
        if (isPolishScheduled(item))
            waitForItemPolished(item)
        const kids = item.children
        for (let i = 0; i < kids.length; ++i)
            settle(kids[i])
    }

    // Clicks an item once every positioner above it has laid out.
    function click(item) {
        settle(testCase)
        mouseClick(item)
    }

    function row(mixer) { return mixer.audioControllersRow }

    function strip(mixer, name) {
        const s = findChild(mixer, name)
        verify(s !== null, name + " found")
        return s
    }

    // Keys sorted at every level, so the comparison does not depend on map order.
    function canon(v) {
        if (Array.isArray(v) || (v !== null && typeof v === "object" && typeof v.length === "number"))
            return Array.prototype.map.call(v, canon)
        if (v !== null && typeof v === "object") {
            const out = {}
            Object.keys(v).sort().forEach(function (k) { out[k] = canon(v[k]) })
            return out
        }
        return v
    }

    function lastConfig() {
        const all = SystemBridge.configs
        verify(all.length > 0, "a routing list was sent")
        return all[all.length - 1]
    }

    function entryOf(config, bundleID) {
        for (let i = 0; i < config.length; ++i) {
            if (config[i].bundleID === bundleID)
                return config[i]
        }
        return null
    }

    function bus(volume, muted) { return { enabled: true, volume: volume, muted: muted } }

    function streamMaster(volume, muted, solo, dev) {
        return { bundleID: "__input2_device__", processID: 0xFFFFFFFE, input2: bus(volume, muted),
                 solo: solo, deviceName: dev }
    }
    function monitorMaster(muted, solo, dev) {
        return { bundleID: "__input1_device__", processID: 0xFFFFFFFF, input1: bus(1, muted),
                 solo: solo, deviceName: dev }
    }
    function micEntry(dev, monitorMuted, mixMuted, solo) {
        return { bundleID: dev === "" ? "0" : "%0%" + dev, processID: 0, input1: bus(1, monitorMuted),
                 input2: bus(1, mixMuted), solo: solo, streamID: 0, deviceName: dev }
    }

    function test_routingList_data() {
        const dev = "VEXO Rovent K7"
        return [
            { tag: "no channels, no device: the three fixed entries, solo on the monitor master",
              device: false, channels: [], settings: {},
              expected: [streamMaster(0.5, false, false, ""), monitorMaster(false, true, ""),
                         micEntry("", false, false, false)] },
            { tag: "solo on the stream output",
              device: true, channels: [], settings: { listen: "mix", mix_dB: 0.8 },
              expected: [streamMaster(0.8, false, true, dev), monitorMaster(false, false, dev),
                         micEntry(dev, false, false, false)] },
            { tag: "solo on the microphone, its bus mutes",
              device: true, channels: [], settings: { listen: "device", device_monitor: true, device_mix: true },
              expected: [streamMaster(0.5, false, false, dev), monitorMaster(false, false, dev),
                         micEntry(dev, true, true, true)] },
            { tag: "application then input, stored volumes clamped, mutes, solo on the input",
              device: true, channels: [appA, inX],
              settings: { "com.a_dB": 0.3, "com.a_monitor": true, "Mic X_dB": 1.4, "Mic X_mix": true,
                          mix_dB: -0.2, mix_mix: true, listen_monitor: true, listen: "Mic X" },
              expected: [
                  { bundleID: "com.a", input1: bus(0.3, true), input2: bus(0.3, false), processID: 101,
                    solo: false, streamID: 0, deviceName: dev },
                  { bundleID: "%%Mic X", input1: bus(1, false), input2: bus(1, true), processID: 2,
                    solo: true, streamID: 2, deviceName: dev },
                  streamMaster(0, true, false, dev), monitorMaster(true, false, dev),
                  micEntry(dev, false, false, false)] },
            { tag: "application without a process identifier routes process 0",
              device: true, channels: [{ name: "NoPid", bundleIdentifier: "com.np", streamID: 0 }],
              settings: {},
              expected: [
                  { bundleID: "com.np", input1: bus(0.5, false), input2: bus(0.5, false), processID: 0,
                    solo: false, streamID: 0, deviceName: dev },
                  streamMaster(0.5, false, false, dev), monitorMaster(false, true, dev),
                  micEntry(dev, false, false, false)] },
            { tag: "unreadable stored record routes nothing",
              device: false, channels: ["{not json", appB], settings: {},
              expected: [
                  { bundleID: "com.b", input1: bus(0.5, false), input2: bus(0.5, false), processID: 202,
                    solo: false, streamID: 0, deviceName: "" },
                  streamMaster(0.5, false, false, ""), monitorMaster(false, true, ""),
                  micEntry("", false, false, false)] }
        ]
    }

    function test_routingList(data) {
        if (data.device)
            connectK7()
        store(data.channels, data.settings)
        SystemBridge.clear()
        makeMixer()
        compare(SystemBridge.configs.length, 1, "one routing list once built")
        compare(JSON.stringify(canon(lastConfig())), JSON.stringify(canon(data.expected)))
        // The microphone entry is always last.
        const cfg = lastConfig()
        compare(cfg[cfg.length - 1].bundleID, data.expected[data.expected.length - 1].bundleID)
    }

    function test_inputsRegisteredAndMicrophoneRemoved_data() {
        return [
            { tag: "with a device", device: true,
              built: [{ op: "add", name: "Mic X", index: 2 }, { op: "add", name: "Mic Y", index: 3 },
                      { op: "add", name: "VEXO Rovent K7", index: 0 }],
              destroyed: [{ op: "remove", name: "VEXO Rovent K7" }] },
            { tag: "without a device", device: false,
              built: [{ op: "add", name: "Mic X", index: 2 }, { op: "add", name: "Mic Y", index: 3 }],
              destroyed: [] }
        ]
    }

    function test_inputsRegisteredAndMicrophoneRemoved(data) {
        if (data.device)
            connectK7()
        store([appA, inX, inY], {})
        SystemBridge.clear()
        const mixer = makeMixer()
        compare(JSON.stringify(canon(SystemBridge.inputCalls)), JSON.stringify(canon(data.built)))
        compare(SystemBridge.configs.length, 1)
        // The device going away first must not keep the microphone registered.
        HIDHotplugManager.emitConnected({}, false)
        SystemBridge.clear()
        mixer.destroy()
        wait(0)
        compare(JSON.stringify(canon(SystemBridge.inputCalls)), JSON.stringify(canon(data.destroyed)))
    }

    function test_levelFanOut_data() {
        return [
            { tag: "microphone by name", bundleID: "%0%Whatever", type: "device" },
            { tag: "microphone without a name", bundleID: "0", type: "device" },
            { tag: "input by its number", bundleID: "%%Mic X", type: "2" },
            { tag: "unknown input dropped", bundleID: "%%Mic Q", type: null },
            { tag: "monitor master", bundleID: "__input1_device__", type: "__input1_device__" },
            { tag: "stream master", bundleID: "__input2_device__", type: "__input2_device__" },
            { tag: "application", bundleID: "com.a", type: "com.a" },
            { tag: "microphone prefix alone", bundleID: "%0%", type: "device" },
            { tag: "other percent identifier", bundleID: "%x", type: "%x" },
            { tag: "empty identifier dropped", bundleID: "", type: null }
        ]
    }

    function test_levelFanOut(data) {
        store([appA, inX], {})
        makeMixer()
        catchTypes(["device", "2", "1", "0", "", "__input1_device__", "__input2_device__", "com.a",
                    "%%Mic Q", "Mic Q", "%x", "%0%"])
        const entry = { bundleID: data.bundleID, levelLeft: 0.5, levelRight: 0.25 }
        SystemBridge.emitLevels([entry])
        if (data.type === null) {
            compare(caught.length, 0, "dropped")
        } else {
            compare(caught.length, 1)
            compare(caught[0].type, data.type)
            compare(JSON.stringify(canon(caught[0].data)), JSON.stringify(canon(entry)))
        }
    }

    function test_levelsReachTheStrips() {
        connectK7()
        store([appA, inX], {})
        const mixer = makeMixer()
        SystemBridge.emitLevels([
            { bundleID: "%0%VEXO Rovent K7", levelLeft: 0.7, levelRight: 0.6 },
            { bundleID: "%%Mic X", levelLeft: 0.4, levelRight: 0.3 },
            { bundleID: "__input2_device__", levelLeft: 0.2, levelRight: 0.1 }])
        const cases = [["microphoneStrip", 0.7, 0.6], ["channelStrip1", 0.4, 0.3],
                       ["streamMixStrip", 0.2, 0.1], ["monitorMixStrip", 0, 0], ["channelStrip0", 0, 0]]
        for (let i = 0; i < cases.length; ++i) {
            const meter = findChild(strip(mixer, cases[i][0]), "meter")
            fuzzyCompare(meter.leftLevel, cases[i][1], 1e-6, cases[i][0])
            fuzzyCompare(meter.rightLevel, cases[i][2], 1e-6, cases[i][0])
        }
    }

    function test_levelsStopWithTheMixer() {
        store([inX], {})
        const mixer = makeMixer()
        catchTypes(["device", "1"])
        mixer.destroy()
        wait(0)
        SystemBridge.emitLevels([{ bundleID: "0", levelLeft: 1, levelRight: 1 },
                                 { bundleID: "%%Mic X", levelLeft: 1, levelRight: 1 }])
        compare(caught.length, 0)
    }

    // The bus gets the entries of the identifiers it has subscribers of as
    // they subscribe and unsubscribe, between lists and during one.
    function test_levelsFollowBusSubscriptions() {
        store([appA], {})
        makeMixer()
        const levels = [{ bundleID: "com.a", levelLeft: 0.5, levelRight: 0.25 },
                        { bundleID: "0", levelLeft: 0.1, levelRight: 0.2 }]
        const types = function () { return JSON.stringify(caught.map(function (c) { return c.type })) }
        SystemBridge.emitLevels(levels)
        compare(types(), "[]")
        catchTypes(["com.a"])
        SystemBridge.emitLevels(levels)
        compare(types(), '["com.a"]')
        caught = []
        MessageBus.subscribe("com.a", _catchDevice)
        SystemBridge.emitLevels(levels)
        compare(types(), '["com.a","device"]', "subscribed while the list was handed out")
        compare(JSON.stringify(canon(caught[1].data)), JSON.stringify(canon(levels[1])))
        MessageBus.unsubscribe("com.a", _catcher)
        MessageBus.unsubscribe("com.a", _catchDevice)
        caught = []
        SystemBridge.emitLevels(levels)
        compare(types(), '["device"]')
        MessageBus.unsubscribe("device", _catcher)
        caught = []
        SystemBridge.emitLevels(levels)
        compare(types(), "[]")
    }

    // The engine polls the levels only while the mixer's meters are on screen.
    function test_levelPollingFollowsVisibility() {
        store([inX], {})
        const before = SystemBridge.metersShown
        const mixer = makeMixer()
        compare(SystemBridge.metersShown, before + 1)
        mixer.visible = false
        compare(SystemBridge.metersShown, before)
        mixer.visible = true
        compare(SystemBridge.metersShown, before + 1)
        mixer.destroy()
        wait(0)
        compare(SystemBridge.metersShown, before)
    }

    function test_addChannel() {
        connectK7()
        const mixer = makeMixer()
        const tile = strip(mixer, "addTile")
        SystemBridge.clear()

        tile.clickApp(appA)
        compare(row(mixer).audioControlles.length, 1)
        verify(findChild(mixer, "channelStrip0") !== null, "strip built")
        compare(SystemBridge.configs.length, 1)
        compare(lastConfig()[0].bundleID, "com.a")
        compare(lastConfig().length, 4)
        compare(JSON.stringify(DataTrackerManager.events), JSON.stringify([["首页", "虚拟通道", "数量", "1", "software"]]))

        tile.clickApp(inX)
        compare(JSON.stringify(canon(SystemBridge.inputCalls)), JSON.stringify([{ index: 2, name: "Mic X", op: "add" }]))
        const x = entryOf(lastConfig(), "%%Mic X")
        verify(x !== null)
        compare(x.streamID, 2)
        compare(x.processID, 2)
        compare(strip(mixer, "channelStrip1").streamID, 2)

        // The same application again is refused without a trace.
        const sent = SystemBridge.configs.length
        tile.clickApp(appA)
        compare(row(mixer).audioControlles.length, 2)
        compare(SystemBridge.configs.length, sent)
        compare(DataTrackerManager.events.length, 2)
    }

    function test_addTileHiddenAtEight() {
        const apps = []
        for (let i = 0; i < 8; ++i)
            apps.push({ name: "App" + i, bundleIdentifier: "com.app" + i, processIdentifier: 300 + i, streamID: 0 })
        store(apps.slice(0, 7), {})
        const mixer = makeMixer()
        const tile = strip(mixer, "addTile")
        verify(tile.visible)
        tile.clickApp(apps[7])
        compare(row(mixer).audioControlles.length, 8)
        verify(!tile.visible, "tile hidden at eight")
        const sent = SystemBridge.configs.length
        tile.clickApp(inX)
        compare(row(mixer).audioControlles.length, 8)
        compare(SystemBridge.configs.length, sent)
        compare(SystemBridge.inputCalls.filter(function (c) { return c.name === "Mic X" }).length, 0)
    }

    // A channel strip scrolled out of the mixer's view draws nothing, and
    // draws again when scrolled into it.
    function test_stripsOutOfViewDrawNothing() {
        const apps = []
        for (let i = 0; i < 8; ++i)
            apps.push({ name: "App" + i, bundleIdentifier: "com.app" + i, processIdentifier: 300 + i, streamID: 0 })
        store(apps, {})
        const mixer = makeMixer()
        settle(testCase)
        const view = strip(mixer, "channelScroll")
        const first = strip(mixer, "channelStrip0"), last = strip(mixer, "channelStrip7")
        verify(view.contentWidth > view.width + 130, "the last strip starts out of view")
        verify(first.drawn && findChild(first, "meter").visible && findChild(first, "deleteButton").visible)
        verify(!last.drawn && !findChild(last, "meter").visible && !findChild(last, "deleteButton").visible)
        compare(last.color, Qt.rgba(0, 0, 0, 0))
        verify(last.visible, "the strip keeps its place in the row")
        mouseWheel(view, view.width / 2, view.height / 2, -1200, 0)
        tryVerify(function () { return view.contentX >= view.contentWidth - view.width - 1 }, 5000)
        verify(last.drawn && findChild(last, "meter").visible && findChild(last, "deleteButton").visible)
        compare(String(last.color), "#222222")
        verify(!first.drawn, "the first strip is now out of view")
    }

    function test_inputNumbersStayDistinct() {
        store([inX, inY], {})
        const mixer = makeMixer()
        click(findChild(strip(mixer, "channelStrip0"), "deleteMouse"))
        compare(row(mixer).audioControlles.length, 1)
        compare(row(mixer).audioControlles[0].streamID, 2, "remaining input keeps its number")
        strip(mixer, "addTile").clickApp(inZ)
        compare(row(mixer).audioControlles[1].streamID, 3, "new input does not take a number in use")
        catchTypes(["2", "3"])
        SystemBridge.emitLevels([{ bundleID: "%%Mic Y", levelLeft: 0.1, levelRight: 0.1 },
                                 { bundleID: "%%Mic Z", levelLeft: 0.2, levelRight: 0.2 }])
        compare(caught.map(function (m) { return m.type + ":" + m.data.bundleID }),
                ["2:%%Mic Y", "3:%%Mic Z"])
    }

    function test_deleteChannel() {
        store([appA, inX], { listen: "com.a" })
        const mixer = makeMixer()
        SystemBridge.clear()
        catchTypes([MessageBus.messageTypes.LISTEN_MODE_CHANGED])

        click(findChild(strip(mixer, "channelStrip0"), "deleteMouse"))
        compare(ConfigMgr.getValue("listen"), "listen")
        compare(caught.map(function (m) { return m.data }), ["listen"])
        compare(row(mixer).audioControlles.map(function (r) { return r.name }), ["Mic X"])
        compare(ConfigMgr.getStringList("appList").map(function (t) { return JSON.parse(t).name }), ["Mic X"])
        compare(SystemBridge.inputCalls.length, 0, "an application is not an engine input")
        const cfg = lastConfig()
        compare(cfg.map(function (e) { return e.bundleID }),
                ["%%Mic X", "__input2_device__", "__input1_device__", "0"])
        compare(cfg.filter(function (e) { return e.solo }).map(function (e) { return e.bundleID }),
                ["__input1_device__"])
        verify(strip(mixer, "monitorMixStrip").children.length > 0)
        verify(findChild(strip(mixer, "monitorMixStrip"), "soloButton").isActive, "monitor solo lit")
        compare(JSON.stringify(DataTrackerManager.events), JSON.stringify([["首页", "Alpha", "删除", "", "software"],
                                             ["首页", "虚拟通道", "数量", "1", "software"]]))

        click(findChild(strip(mixer, "channelStrip0"), "deleteMouse"))
        compare(JSON.stringify(canon(SystemBridge.inputCalls)), JSON.stringify([{ name: "Mic X", op: "remove" }]))
        compare(lastConfig().length, 3)
        compare(ConfigMgr.getStringList("appList"), [])
    }

    function test_switchApplicationKeepsSolo() {
        store([appA, inX], { listen: "com.a", "com.b_dB": 0.7, "com.b_mix": true })
        SystemBridge.runningApps = [appB, appA]
        const mixer = makeMixer()
        SystemBridge.clear()
        DataTrackerManager.clear()
        catchTypes([MessageBus.messageTypes.LISTEN_MODE_CHANGED])
        const s0 = strip(mixer, "channelStrip0")
        const picker = findChild(s0, "picker")
        verify(picker !== null)

        picker.onCurrentIndexModel(0, appB)
        compare(ConfigMgr.getValue("listen"), "com.b")
        compare(caught.map(function (m) { return m.data }), ["com.b"])
        compare(row(mixer).audioControlles[0].bundleIdentifier, "com.b")
        compare(JSON.parse(ConfigMgr.getStringList("appList")[0]).bundleIdentifier, "com.b")
        compare(SystemBridge.inputCalls.length, 0)
        compare(s0.streamID, 0)
        const b = lastConfig()[0]
        compare(JSON.stringify(canon(b)), JSON.stringify(canon(
            { bundleID: "com.b", input1: bus(0.7, false), input2: bus(0.7, true), processID: 202,
              solo: true, streamID: 0, deviceName: "" })))
        compare(JSON.stringify(DataTrackerManager.events), JSON.stringify([["首页", "Alpha", "修改应用", "Alpha->Beta", "software"]]))
        verify(findChild(s0, "soloButton").isActive, "solo stays on the switched strip")
        verify(findChild(s0, "mixButton").isActive, "strip reads the new channel's keys")
        verify(findChild(mixer, "channelStrip0") === s0, "strips not rebuilt")
    }

    function test_switchInput() {
        store([appA, inX], {})
        SystemBridge.runningApps = [inY, inX, appA]
        const mixer = makeMixer()
        SystemBridge.clear()
        const s1 = strip(mixer, "channelStrip1")
        compare(s1.streamID, 2)

        findChild(s1, "picker").onCurrentIndexModel(0, inY)
        compare(JSON.stringify(canon(SystemBridge.inputCalls)),
                JSON.stringify([{ name: "Mic X", op: "remove" }, { index: 2, name: "Mic Y", op: "add" }]))
        compare(s1.streamID, 2)
        const y = entryOf(lastConfig(), "%%Mic Y")
        verify(y !== null)
        compare(y.streamID, 2)
        verify(entryOf(lastConfig(), "%%Mic X") === null)
        catchTypes(["2"])
        SystemBridge.emitLevels([{ bundleID: "%%Mic Y", levelLeft: 0.3, levelRight: 0.3 },
                                 { bundleID: "%%Mic X", levelLeft: 0.9, levelRight: 0.9 }])
        compare(caught.map(function (m) { return m.data.bundleID }), ["%%Mic Y"])
        fuzzyCompare(findChild(s1, "meter").leftLevel, 0.3, 1e-6)

        // Back to an application: the strip leaves its number.
        findChild(s1, "picker").onCurrentIndexModel(2, appB)
        compare(s1.streamID, 0)
        compare(SystemBridge.inputCalls[SystemBridge.inputCalls.length - 1].op, "remove")
    }

    function test_factoryResetReload() {
        store([appA], { "com.a_dB": 0.2, "com.a_monitor": true, "com.a_mix": true, mix_dB: 0.9,
                        mix_mix: true, listen_monitor: true, listen: "com.a" })
        const mixer = makeMixer()
        SystemBridge.clear()
        HIDHotplugManager.clearCalls()
        ConfigMgr.resetDeviceToDefaults()
        MessageBus.publishUpdateConfigMessage(true)
        compare(SystemBridge.configs.length, 1)
        const cfg = lastConfig()
        const a = entryOf(cfg, "com.a")
        compare(a.input1.volume, 0.5)
        compare(a.input1.muted, false)
        compare(a.input2.muted, false)
        compare(a.solo, true, "solo target unchanged")
        compare(entryOf(cfg, "__input2_device__").input2.volume, 0.5)
        compare(entryOf(cfg, "__input2_device__").input2.muted, false)
        compare(entryOf(cfg, "__input1_device__").input1.muted, false)
        // The strips show the defaults; nothing went to the device.
        fuzzyCompare(findChild(strip(mixer, "streamMixStrip"), "slider").value, 0.5, 1e-9)
        fuzzyCompare(findChild(strip(mixer, "channelStrip0"), "slider").value, 0.5, 1e-9)
        verify(!findChild(strip(mixer, "channelStrip0"), "monitorButton").isActive)
        verify(!findChild(strip(mixer, "streamMixStrip"), "mixButton").isActive)
        verify(!findChild(strip(mixer, "monitorMixStrip"), "monitorButton").isActive)
        tryVerify(function () { return !HIDDeviceMgr._flushTimer.running }, 10000)
        compare(HIDHotplugManager.calls.filter(function (c) { return c.op === "send" }).length, 0)
    }

    function test_stripClicks_data() {
        return [
            { tag: "stream-mix stream mute", strip: "streamMixStrip", button: "mixButton",
              event: ["首页", "直播输出", "直播静音", "true", "software"],
              entry: "__input2_device__", path: ["input2", "muted"], value: true },
            { tag: "monitor-mix monitor mute", strip: "monitorMixStrip", button: "monitorButton",
              event: ["首页", "监听输出", "监听静音", "true", "software"],
              entry: "__input1_device__", path: ["input1", "muted"], value: true },
            { tag: "microphone solo", strip: "microphoneStrip", button: "soloButton",
              event: ["首页", "声卡通道", "solo只听", "true", "software"],
              entry: "0", path: ["solo"], value: true },
            { tag: "microphone stream mute", strip: "microphoneStrip", button: "mixButton",
              event: ["首页", "声卡通道", "直播静音", "true", "software"],
              entry: "0", path: ["input2", "muted"], value: true },
            { tag: "channel monitor mute", strip: "channelStrip0", button: "monitorButton",
              event: ["首页", "Alpha", "监听静音", "true", "software"],
              entry: "com.a", path: ["input1", "muted"], value: true }
        ]
    }

    function test_stripClicks(data) {
        store([appA], {})
        const mixer = makeMixer()
        SystemBridge.clear()
        click(findChild(strip(mixer, data.strip), data.button))
        compare(SystemBridge.configs.length, 1, "routing list sent once")
        let v = entryOf(lastConfig(), data.entry)
        for (let i = 0; i < data.path.length; ++i)
            v = v[data.path[i]]
        compare(v, data.value)
        compare(JSON.stringify(DataTrackerManager.events), JSON.stringify([data.event]))
    }

    function test_streamVolumeMoveSendsRoutingList() {
        store([appA], {})
        const mixer = makeMixer()
        SystemBridge.clear()
        const slider = findChild(strip(mixer, "channelStrip0"), "slider")
        slider.forceActiveFocus()
        keyClick(Qt.Key_Up)
        compare(SystemBridge.configs.length, 1)
        fuzzyCompare(Number(ConfigMgr.getValue("com.a_dB")), 0.51, 1e-9)
        fuzzyCompare(entryOf(lastConfig(), "com.a").input2.volume, 0.51, 1e-9)
        fuzzyCompare(entryOf(lastConfig(), "com.a").input1.volume, 0.51, 1e-9)
    }

    function test_microphoneTitle_data() {
        return [
            { tag: "maker's prefix removed", info: k7, title: "Rovent K7" },
            { tag: "no name", info: null, title: "N/A" }
        ]
    }

    function test_microphoneTitle(data) {
        if (data.info)
            HIDHotplugManager.emitConnected(data.info, true)
        const mixer = makeMixer()
        compare(findChild(strip(mixer, "microphoneStrip"), "titleText").text, data.title)
    }
}
