import QtQuick
import QtTest
import MediaControls
import VEXOVelmora
import VEXOVelmoraHIDHotplug
import VEXOVelmoraSystemBridge
import VEXOVelmoraNetwork
import VEXOVelmoraTranslation
import MainwinTest

TestCase {
    id: testCase
    name: "MainWindow"
    when: windowShown

    Component {
        id: mainComponent
        Main {
            homePageUrl: "https://home.example/"
        }
    }

    readonly property var hotkeyKeys: ["general_hotkey_type", "general_hotkey_value_app",
                                       "general_hotkey_value_url", "general_hotkey_value_key"]

    function init() {
        SystemBridge.clearCalls()
        TestHelper.clearUrls()
        NetworkManager.clearRequests()
        TranslationManager.setLanguageIndex(0)
    }

    function requestsTo(path) {
        return NetworkManager.requests.filter(function (r) { return r.url.endsWith(path) })
    }

    function bridgeCalls() {
        return SystemBridge.calls.map(function (c) {
            return c.arg === undefined || c.arg === null ? c.op : c.op + ":" + c.arg
        })
    }

    function createMain() {
        const main = createTemporaryObject(mainComponent, testCase)
        verify(main, "Main is created")
        return main
    }

    function test_knobHotkey_data() {
        const appEntry = JSON.stringify({ name: "Editor", executablePath: "/opt/editor.app" })
        const browserEntry = JSON.stringify({ name: "Browser", executablePath: "" })
        return [
            { tag: "nothing stored opens the home page", values: {}, msgid: 0x8003,
              calls: [], urls: ["https://home.example/"] },
            { tag: "chosen application", values: { general_hotkey_type: 0, general_hotkey_value_app: appEntry },
              msgid: 0x8003, calls: ["openApplication:/opt/editor.app"], urls: [] },
            { tag: "system browser entry opens the home page",
              values: { general_hotkey_type: 0, general_hotkey_value_app: browserEntry },
              msgid: 0x8003, calls: [], urls: ["https://home.example/"] },
            { tag: "entry that is no JSON opens nothing",
              values: { general_hotkey_type: 0, general_hotkey_value_app: "{broken" },
              msgid: 0x8003, calls: [], urls: [] },
            { tag: "url", values: { general_hotkey_type: 1, general_hotkey_value_url: "https://chosen.example/page" },
              msgid: 0x8003, calls: [], urls: ["https://chosen.example/page"] },
            { tag: "empty url does nothing", values: { general_hotkey_type: 1 },
              msgid: 0x8003, calls: [], urls: [] },
            { tag: "key combination", values: { general_hotkey_type: 2, general_hotkey_value_key: "Ctrl+Shift+A" },
              msgid: 0x8003, calls: ["simulateKeyPress:Ctrl+Shift+A"], urls: [] },
            { tag: "empty key combination does nothing", values: { general_hotkey_type: 2 },
              msgid: 0x8003, calls: [], urls: [] },
            { tag: "screenshot", values: { general_hotkey_type: 3 },
              msgid: 0x8003, calls: ["takeScreenshot"], urls: [] },
            { tag: "screen recording", values: { general_hotkey_type: 4 },
              msgid: 0x8003, calls: ["startScreenRecording"], urls: [] },
            { tag: "type read back as text", values: { general_hotkey_type: "4" },
              msgid: 0x8003, calls: ["startScreenRecording"], urls: [] },
            { tag: "unknown type", values: { general_hotkey_type: 9 },
              msgid: 0x8003, calls: [], urls: [] },
            { tag: "other private message ignored", values: { general_hotkey_type: 3 },
              msgid: 0x8002, calls: [], urls: [] }
        ]
    }

    function test_knobHotkey(data) {
        const main = createMain()
        for (const key of hotkeyKeys)
            ConfigMgr.removeValue(key)
        for (const key in data.values)
            ConfigMgr.setValue(key, data.values[key])
        SystemBridge.clearCalls()
        TestHelper.clearUrls()
        HIDHotplugManager.emitPriMsg(data.msgid, 1)
        compare(bridgeCalls(), data.calls)
        compare(TestHelper.openedUrls, data.urls)
        for (const key of hotkeyKeys)
            ConfigMgr.removeValue(key)
    }

    // A change in the store takes effect at the next tap.
    function test_knobReadsSettingsAtEveryTap() {
        createMain()
        ConfigMgr.setValue("general_hotkey_type", 3)
        HIDHotplugManager.emitPriMsg(0x8003, 0)
        ConfigMgr.setValue("general_hotkey_type", 2)
        ConfigMgr.setValue("general_hotkey_value_key", "Alt+F4")
        HIDHotplugManager.emitPriMsg(0x8003, 0)
        compare(bridgeCalls(), ["takeScreenshot", "simulateKeyPress:Alt+F4"])
        for (const key of hotkeyKeys)
            ConfigMgr.removeValue(key)
    }

    function test_startReport_data() {
        return [
            { tag: "identifier fetched first", trackId: "", share: true, fetch: true, reports: 1 },
            { tag: "identifier stored", trackId: "stored-id", share: true, fetch: false, reports: 1 },
            { tag: "sharing off", trackId: "stored-id", share: false, fetch: false, reports: 0 }
        ]
    }

    function test_startReport(data) {
        ConfigMgr.setValue("trackId", data.trackId)
        ConfigMgr.setValue("share_data", data.share)
        NetworkManager.clearRequests()
        const main = createMain()
        compare(MessageDialogMgr.parentWindow, main)
        // Nothing goes out before the first frame is on screen.
        if (!main._startReported)
            compare(NetworkManager.requests.length, 0)
        tryCompare(main, "_startReported", true)
        const fetches = requestsTo("/vexo/pc/get/trackId")
        compare(fetches.length, data.fetch ? 1 : 0)
        if (data.fetch) {
            compare(requestsTo("/vexo/pc/track").length, 0, "no start report before the identifier")
            NetworkManager.answer(fetches[0].id, true, { code: 0, data: "server-id" })
            tryVerify(function () { return requestsTo("/vexo/pc/track").length === 1 })
            compare(ConfigMgr.getValue("trackId"), "server-id")
        }
        const reports = requestsTo("/vexo/pc/track")
        compare(reports.length, data.reports)
        if (data.reports)
            compare(reports[0].data.trackId, data.fetch ? "server-id" : data.trackId)
        ConfigMgr.setValue("share_data", true)
    }

    // The welcome page's application update check also waits for the first frame.
    property bool _frameShownAtUpdateCheck: false
    property var _watchedMain: null
    Connections {
        target: NetworkManager
        function onRequestsChanged() {
            if (testCase._watchedMain && testCase.requestsTo("/vexo/pc/update/software").length === 1)
                testCase._frameShownAtUpdateCheck = testCase._watchedMain._startReported
        }
    }

    function test_updateCheckAfterFirstFrame() {
        const m = MessageDialogMgr
        m.appUpdateCheckStarted = false
        m.appUpdateRunning = false
        m.appUpdateStat = 0
        NetworkManager.clearRequests()
        _frameShownAtUpdateCheck = false
        const main = createMain()
        _watchedMain = main
        compare(requestsTo("/vexo/pc/update/software").length, 0, "nothing before the first frame")
        tryVerify(function () { return requestsTo("/vexo/pc/update/software").length === 1 })
        verify(_frameShownAtUpdateCheck, "sent once the first frame was on screen")
        verify(m.appUpdateCheckStarted)
        _watchedMain = null
    }

    function test_windowAndStack() {
        const main = createMain()
        verify(main.visible)
        compare(main.title, "VEXO Velmora")
        verify(main.pageStack)
        compare(main.pageStack.depth, 1)
        compare(main.pageStack.currentItem.objectName, "welcomeLayout")
        // Only the main window's close button quits.
        mouseClick(findChild(main.contentItem, "closeButton"))
        compare(bridgeCalls(), ["quitApplication"])
        verify(main.visible)
    }

    function test_helpRow_data() {
        return [
            { tag: "zh_CN", index: 0, english: false },
            { tag: "zh_TW", index: 1, english: true },
            { tag: "en_US", index: 2, english: true },
            { tag: "it_IT", index: 8, english: true }
        ]
    }

    function test_helpRow(data) {
        const main = createMain()
        TranslationManager.setLanguageIndex(data.index)
        const button = findChild(main.contentItem, "moreButton")
        verify(button)
        // Built when the button is first pressed.
        compare(findChild(button, "moreMenu"), null)
        mouseClick(button)
        const menu = findChild(button, "moreMenu")
        verify(menu)
        tryCompare(menu, "opened", true)
        verify(menu.width >= 110)
        const row = findChild(button, "menuRowHelp")
        verify(row)
        mouseClick(row)
        tryCompare(menu, "visible", false)
        compare(TestHelper.openedUrls, [data.english ? NetworkMgr.help_url_en : NetworkMgr.help_url])
    }

    // The menu grows with its widest label.
    function test_menuWidthFollowsLabels() {
        const main = createMain()
        const button = findChild(main.contentItem, "moreButton")
        mouseClick(button)
        const menu = findChild(button, "moreMenu")
        verify(menu)
        compare(menu.width, 110)
        TestHelper.setMarkingTranslator("Main")
        const row = findChild(button, "menuRowSettings")
        compare(row.text, "T:设置")
        // "T:" plus two wide glyphs is still narrow; a long label is not.
        TestHelper.setMarkingTranslator("")
        row.text = "A much longer settings label than any default"
        verify(menu.width > 110)
        const metrics = Qt.createQmlObject('import QtQuick; TextMetrics { font.pixelSize: 14 }', testCase)
        metrics.text = row.text
        compare(menu.width, Math.ceil(metrics.advanceWidth) + 70)
        metrics.destroy()
    }
}
