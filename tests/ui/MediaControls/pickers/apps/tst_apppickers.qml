import QtQuick
import QtQuick.Controls
import QtTest
import MediaControls
import VEXOVelmoraSettings
import VEXOVelmoraSystemBridge

Item {
    id: host
    width: 800
    height: 600

    Component { id: boxComp; CustomComAppBox { width: 240; height: 32 } }
    Component { id: box2Comp; CustomComAppBox2 { width: 160; height: 30 } }
    Component { id: plusComp; CustomComAppPlus { height: 300 } }
    Component { id: spyComp; SignalSpy {} }

    TestCase {
        name: "ApplicationPickers"
        when: windowShown

        readonly property var installed: [
            { name: "系统浏览器", bundlePath: "", executablePath: "", isSystemBrowser: true },
            { name: "Mail", bundlePath: "file:///Applications/Mail.app", executablePath: "/Applications/Mail.app",
              iconFilePath: "file:///tmp/app_icons/Mail.png" },
            { name: "Safari", bundlePath: "file:///Applications/Safari.app", executablePath: "/Applications/Safari.app" },
            { name: "Zoom", bundlePath: "file:///Applications/Zoom.app", executablePath: "/Applications/Zoom.app" }
        ]
        // Inputs first, then applications, as the bridge reports them.
        readonly property var running: [
            { index: 3, name: "USB Mic", hostApi: "CoreAudio", maxInputChannels: 2, maxOutputChannels: 0,
              defaultSampleRate: 48000, isInput: true, isOutput: false,
              bundleIdentifier: "USB Mic", processIdentifier: "USB Mic" },
            { name: "Music", bundleIdentifier: "com.example.music", bundlePath: "/Applications/Music.app",
              processIdentifier: 301, isActive: false, isHidden: false, iconFilePath: "file:///tmp/icons/music.png",
              iconWidth: 64, iconHeight: 64 },
            { name: "Player", bundleIdentifier: "com.example.player", processIdentifier: 302,
              iconFilePath: "file:///tmp/icons/player.png" },
            { name: "Voice", bundleIdentifier: "com.example.voice", processIdentifier: 303 }
        ]

        function rec(i) {
            var e = running[i]
            var r = { name: e.name }
            if (e.iconFilePath) r.iconFilePath = e.iconFilePath
            r.bundleIdentifier = e.bundleIdentifier
            r.processIdentifier = e.processIdentifier
            if (e.isInput) r.isInput = true
            r.streamID = 0
            return r
        }

        function ids(list) { return list.map(function (r) { return r.bundleIdentifier }) }
        function appList() {
            return Array.prototype.slice.call(ConfigMgr.getStringList(ConfigMgr.keys.appList))
        }

        function init() {
            SystemBridge.installedApps = installed
            SystemBridge.runningApps = running
            ConfigMgr.removeValue(ConfigMgr.keys.general_hotkey_value_app)
            ConfigMgr.setStringList(ConfigMgr.keys.appList, [])
        }

        function make(comp, props) {
            var o = createTemporaryObject(comp, host, props || {})
            verify(o)
            return o
        }

        function spy(target, name) {
            return createTemporaryObject(spyComp, host, { target: target, signalName: name })
        }

        // ---- hotkey application

        function test_boxNothingStored() {
            var b = make(boxComp)
            compare(b.systemApps.length, 4)
            compare(b.currentIndex, 0)
            compare(findChild(b, "shownText").text, "系统浏览器")
            compare(SettingsManager.contains(ConfigMgr.keys.general_hotkey_value_app), false)
        }

        function test_boxStoredEntry_data() {
            return [
                { tag: "installed", stored: JSON.stringify({ name: "Safari", executablePath: "/old/Safari.app" }), index: 2 },
                { tag: "no longer installed", stored: JSON.stringify({ name: "Gone" }), index: -1 },
                { tag: "unreadable", stored: "{not json", index: -1 }
            ]
        }

        function test_boxStoredEntry(data) {
            ConfigMgr.setValue(ConfigMgr.keys.general_hotkey_value_app, data.stored)
            var b = make(boxComp)
            compare(b.currentIndex, data.index)
            var stored = SettingsManager.getValue(ConfigMgr.keys.general_hotkey_value_app)
            if (data.index >= 0)
                compare(JSON.parse(stored), installed[data.index])
            else
                compare(stored, data.stored)
        }

        function test_boxChoiceStoresEntry() {
            var b = make(boxComp)
            var s = spy(b, "itemSelected")
            b.currentIndex = 1
            compare(s.count, 1)
            compare(s.signalArguments[0][0], 1)
            compare(s.signalArguments[0][1].name, "Mail")
            compare(JSON.parse(SettingsManager.getValue(ConfigMgr.keys.general_hotkey_value_app)), installed[1])
            compare(JSON.parse(ConfigMgr.getValue(ConfigMgr.keys.general_hotkey_value_app)).executablePath,
                    "/Applications/Mail.app")
        }

        function test_boxNoTypeSearch() {
            var b = make(boxComp)
            b.forceActiveFocus()
            verify(b.activeFocus)
            keyClick(Qt.Key_S)
            keyClick(Qt.Key_Z)
            keyClick(Qt.Key_3)
            compare(b.currentIndex, 0)
            keyClick(Qt.Key_Down)
            compare(b.currentIndex, 1, "other keys still work")
        }

        // ---- strip picker

        function test_recordsFromEntries() {
            ConfigMgr.setStringList(ConfigMgr.keys.appList, [])
            var b = make(box2Comp)
            compare(b.appModels.length, 4)
            compare(JSON.stringify(b.appModels[0]),
                    '{"name":"USB Mic","bundleIdentifier":"USB Mic","processIdentifier":"USB Mic","isInput":true,"streamID":0}')
            compare(JSON.stringify(b.appModels[1]),
                    '{"name":"Music","iconFilePath":"file:///tmp/icons/music.png","bundleIdentifier":"com.example.music","processIdentifier":301,"streamID":0}')
        }

        function test_stripOffersFreeAndOwn() {
            ConfigMgr.setStringList(ConfigMgr.keys.appList, [JSON.stringify(rec(1)), JSON.stringify(rec(2))])
            var mine = make(box2Comp, { currentApp: rec(1) })
            compare(ids(mine.appModels), ["USB Mic", "com.example.music", "com.example.voice"])
            compare(mine.currentIndex, 1)
            compare(findChild(mine, "shownText").text, "Music")
            var other = make(box2Comp, { currentApp: rec(2) })
            compare(ids(other.appModels), ["USB Mic", "com.example.player", "com.example.voice"])
        }

        function test_stripSwitch() {
            ConfigMgr.setStringList(ConfigMgr.keys.appList, [JSON.stringify(rec(0)), JSON.stringify(rec(1))])
            var a = make(box2Comp, { currentApp: rec(1) })
            var other = make(box2Comp, { currentApp: rec(0) })
            var s = spy(a, "itemSelected")
            a.onCurrentIndexModel(2, rec(3))
            compare(appList(), [JSON.stringify(rec(0)), JSON.stringify(rec(3))])
            compare(SettingsManager.getStringList(ConfigMgr.keys.appList), appList())
            compare(a.currentApp.bundleIdentifier, "com.example.voice")
            compare(s.count, 1)
            compare(s.signalArguments[0][0], 2)
            compare(ids(a.appModels), ["com.example.music", "com.example.player", "com.example.voice"])
            compare(a.currentIndex, 2)
            // The others learn of it at their next refresh.
            SystemBridge.emitRunningAppsChanged()
            compare(ids(other.appModels), ["USB Mic", "com.example.music", "com.example.player"])
        }

        function test_stripChoiceWithoutOwnElement() {
            ConfigMgr.setStringList(ConfigMgr.keys.appList, [JSON.stringify(rec(1))])
            var a = make(box2Comp, { currentApp: rec(2) })
            a.onCurrentIndexModel(0, rec(3))
            compare(appList(), [JSON.stringify(rec(1))])
            compare(a.currentApp.bundleIdentifier, "com.example.voice")
        }

        function test_stripRefreshes_data() {
            return [ { tag: "running apps", hook: "emitRunningAppsChanged" },
                     { tag: "audio devices", hook: "emitAudioDeviceListChanged" } ]
        }

        function test_stripRefreshes(data) {
            var b = make(box2Comp)
            compare(b.appModels.length, 4)
            SystemBridge.runningApps = [running[2]]
            SystemBridge[data.hook]()
            compare(ids(b.appModels), ["com.example.player"])
        }

        function test_stripRowClick() {
            ConfigMgr.setStringList(ConfigMgr.keys.appList, [JSON.stringify(rec(1))])
            var b = make(box2Comp, { currentApp: rec(1) })
            var calls = SystemBridge.cachedCalls
            mouseClick(findChild(b, "boxMouse"))
            verify(SystemBridge.cachedCalls > calls, "the list is refreshed")
            var popup = findChild(b, "popup")
            tryVerify(function() { return popup.opened })
            var list = findChild(b, "list")
            tryVerify(function() { return findChild(list, "row3") !== null })
            mouseClick(findChild(list, "row3"))
            tryVerify(function() { return !popup.visible })
            compare(b.currentApp.bundleIdentifier, "com.example.voice")
            compare(appList(), [JSON.stringify(rec(3))])
        }

        // ---- add tile

        function test_plusOffersFree() {
            ConfigMgr.setStringList(ConfigMgr.keys.appList, [JSON.stringify(rec(2))])
            var p = make(plusComp)
            mouseClick(findChild(p, "tileMouse"))
            var popup = findChild(p, "comAppPlusPopup")
            tryVerify(function() { return popup.opened })
            compare(p.systemApps.length, 4)
            compare(ids(popup.appModel), ["USB Mic", "com.example.music", "com.example.voice"])
            compare(popup.x, (host.width - 380) / 2)
        }

        function test_plusTakesOneRow() {
            var p = make(plusComp)
            var s = spy(p, "clickApp")
            mouseClick(findChild(p, "tileMouse"))
            var popup = findChild(p, "comAppPlusPopup")
            tryVerify(function() { return popup.opened })
            var list = findChild(popup.contentItem, "list") || popup.contentItem
            tryVerify(function() { return findChild(list, "row0") !== null })
            var row = findChild(list, "row0")
            mouseClick(row)
            p._pick(popup.appModel[1])
            compare(s.count, 1)
            compare(s.signalArguments[0][0].bundleIdentifier, "USB Mic")
            compare(appList(), [JSON.stringify(rec(0))])
            tryVerify(function() { return !popup.visible })
            // The next opening takes a row again, without the one just added.
            mouseClick(findChild(p, "tileMouse"))
            tryVerify(function() { return popup.opened })
            verify(!p.isProcessing)
            compare(ids(popup.appModel), ["com.example.music", "com.example.player", "com.example.voice"])
            p._pick(popup.appModel[0])
            compare(appList(), [JSON.stringify(rec(0)), JSON.stringify(rec(1))])
        }

        // The interface is dark: what lies behind the open picker is dimmed darker, not lighter.
        function test_plusDimsDarker() {
            var p = make(plusComp)
            mouseClick(findChild(p, "tileMouse"))
            var popup = findChild(p, "comAppPlusPopup")
            tryVerify(function() { return popup.opened })
            var dim = findChild(p.Overlay.overlay, "pickerDim")
            verify(dim, "the picker's dimming")
            verify(dim.visible)
            verify(dim.color.a >= 0.3, "alpha " + dim.color.a)
            verify(dim.color.hslLightness <= 0.1, "lightness " + dim.color.hslLightness)
            keyClick(Qt.Key_Escape)
            tryVerify(function() { return !popup.visible })
        }

        function manyRunning(count) {
            var out = []
            for (var i = 0; i < count; ++i)
                out.push({ name: "App " + i, bundleIdentifier: "com.example.app" + i, processIdentifier: 400 + i })
            return out
        }

        function manyInstalled(count) {
            var out = [installed[0]]
            for (var i = 0; i < count; ++i)
                out.push({ name: "App " + i, bundlePath: "file:///Applications/App" + i + ".app",
                           executablePath: "/Applications/App" + i + ".app" })
            return out
        }

        // The open list of each picker: the add tile's, a channel strip's and the hotkey box's.
        function openList(kind) {
            if (kind === "plus") {
                var p = make(plusComp)
                mouseClick(findChild(p, "tileMouse"))
                var popup = findChild(p, "comAppPlusPopup")
                tryVerify(function() { return popup.opened })
                return popup.contentItem
            }
            if (kind === "strip") {
                var b2 = make(box2Comp, { currentApp: rec(1) })
                mouseClick(findChild(b2, "boxMouse"))
                tryVerify(function() { return findChild(b2, "popup").opened })
                return findChild(b2, "list")
            }
            var b = make(boxComp)
            mouseClick(b)
            tryVerify(function() { return b.popup.opened })
            return b.popup.contentItem
        }

        function test_indicatorOnlyWhenTheListScrolls_data() {
            var rows = []
            ;["plus", "strip", "box"].forEach(function (kind) {
                rows.push({ tag: kind + " short", kind: kind, count: 3, scrolls: false })
                rows.push({ tag: kind + " long", kind: kind, count: 30, scrolls: true })
            })
            return rows
        }

        // A list whose rows all show has no scroll indicator beside them; a longer one has.
        function test_indicatorOnlyWhenTheListScrolls(data) {
            SystemBridge.runningApps = manyRunning(data.count)
            SystemBridge.installedApps = manyInstalled(data.count)
            var list = openList(data.kind)
            tryVerify(function() { return list.count === data.count + (data.kind === "box" ? 1 : 0) })
            waitForItemPolished(list)
            compare(list.contentHeight > list.height, data.scrolls, "the list scrolls")
            var indicator = findChild(list, "listIndicator")
            verify(indicator, "listIndicator")
            compare(indicator.visible, data.scrolls)
            keyClick(Qt.Key_Escape)
        }

        function test_plusEmptyList() {
            SystemBridge.runningApps = []
            var p = make(plusComp)
            var s = spy(p, "clickApp")
            mouseClick(findChild(p, "tileMouse"))
            var popup = findChild(p, "comAppPlusPopup")
            tryVerify(function() { return popup.opened })
            compare(popup.appModel.length, 0)
            keyClick(Qt.Key_Escape)
            tryVerify(function() { return !popup.visible })
            compare(s.count, 0)
            compare(appList(), [])
        }
    }
}
