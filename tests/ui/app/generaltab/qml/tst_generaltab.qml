import QtQuick
import QtTest
import MediaControls
import VEXOVelmora
import VEXOVelmoraHIDHotplug
import VEXOVelmoraNetwork
import VEXOVelmoraSystemBridge
import GeneraltabTest

TestCase {
    id: testCase
    name: "GeneralTab"
    when: windowShown
    visible: true
    width: 450
    height: 900

    Harness { id: h }

    readonly property int refreshMs: 150
    readonly property string firmwareUrl: "http://fw.example.com/k7_v2.bin"

    Component {
        id: fixture
        GeneralTab { width: testCase.width; height: testCase.height; rateRefreshInterval: testCase.refreshMs }
    }

    property var page: null

    // stored: keys written before the tab is built; rate: what the bridge reports.
    function build(info, stored, rate) {
        if (info)
            h.connect(info)
        else
            h.disconnect()
        const values = Object.assign({ general_hotkey_type: 0, general_hotkey_value_url: "",
                                       general_hotkey_value_key: "", general_rate: "48",
                                       color_bg_other_lighting: false }, stored || {})
        for (const key in values)
            ConfigMgr.setValue(key, values[key])
        SystemBridge.currentRate = rate === undefined ? "48" : rate
        h.clearEvents()
        NetworkManager.clearRequests()
        page = createTemporaryObject(fixture, testCase)
        verify(page)
        verify(waitForRendering(page, 30000))
        HIDHotplugManager.clearCalls()
        SystemBridge.clearCalls()
    }

    function item(name) {
        return findChild(page, name)
    }

    // Whatever was queued for the device has gone out once the flush timer stops.
    function waitFlush() {
        tryVerify(function () { return !HIDDeviceMgr._flushTimer.running }, 10000)
    }

    // The radio button of a hotkey choice, from the tab's button group.
    function findRadio(parentItem, position) {
        for (let i = 0; i < parentItem.resources.length; ++i) {
            const r = parentItem.resources[i]
            if (r.buttons !== undefined)
                return r.buttons[position]
        }
        return null
    }

    // The last firmware check request, answered as the server would.
    function answerFirmware(upgrade) {
        const reqs = NetworkManager.requests
        verify(reqs.length > 0, "a firmware check was asked")
        const id = reqs[reqs.length - 1].id
        const data = upgrade ? { isUpgrade: "1", newVersion: { filePath: firmwareUrl } } : { isUpgrade: "0" }
        NetworkManager.answer(id, true, { code: 0, data: data })
    }

    function test_defaults() {
        const plain = Qt.createComponent("qrc:/qt/qml/VEXOVelmora/GeneralTab.qml").createObject(testCase)
        verify(plain)
        compare(plain.rateRefreshInterval, 500)
        plain.destroy()
    }

    // What a build shows and writes back from the stored hotkey values.
    function test_build_data() {
        return [
            { tag: "screenshot, url without scheme, lone key",
              type: 3, url: "host.com", key: "A",
              shownUrl: "http://host.com", storedUrl: "http://host.com", shownKey: "", storedKey: "A" },
            { tag: "application, empty url, combination",
              type: 0, url: "", key: "Command+K",
              shownUrl: "", storedUrl: "", shownKey: "Ctrl+K", storedKey: "Command+K" },
            { tag: "key, https kept, Chinese key text",
              type: 2, url: "https://a.b", key: "中+A",
              shownUrl: "https://a.b", storedUrl: "https://a.b", shownKey: "", storedKey: "中+A" }
        ]
    }

    function test_build(data) {
        build(h.k7, { general_hotkey_type: data.type, general_hotkey_value_url: data.url,
                      general_hotkey_value_key: data.key })
        verify(findRadio(page, data.type).checked)
        compare(ConfigMgr.getValue("general_hotkey_type"), data.type)
        const events = h.eventsOf("旋钮按键")
        compare(events.length, 1, "one choice event per build")
        compare([events[0].featureModule, events[0].featureItem, events[0].eventValue, events[0].source],
                ["通用", "热键", String(data.type), "software"])
        compare(item("urlField").text, data.shownUrl)
        compare(ConfigMgr.getValue("general_hotkey_value_url"), data.storedUrl)
        compare(item("keyField").text, data.shownKey)
        compare(ConfigMgr.getValue("general_hotkey_value_key"), data.storedKey)
        verify(!item("urlField").activeFocus && !item("keyField").activeFocus)
    }

    function test_hotkey_choice() {
        build(h.k7, { general_hotkey_type: 0 })
        h.clearEvents()
        for (const position of [1, 4, 2]) {
            mouseClick(findRadio(page, position))
            compare(ConfigMgr.getValue("general_hotkey_type"), position)
        }
        compare(h.eventsOf("旋钮按键").map(function (e) { return e.eventValue }), ["1", "4", "2"])
    }

    // Typing into the empty URL field: the scheme goes in front of the first character.
    function test_url_typing() {
        build(h.k7, {})
        const field = item("urlField")
        mouseClick(field)
        keyClick("a")
        compare(field.text, "http://a")
        compare(field.cursorPosition, 8)
        compare(ConfigMgr.getValue("general_hotkey_value_url"), "http://a")
        keyClick("b")
        compare(field.text, "http://ab")
        compare(ConfigMgr.getValue("general_hotkey_value_url"), "http://ab")
        keyClick(Qt.Key_Space)
        compare(field.text, "http://ab", "blanks are removed as typed")
        compare(field.cursorPosition, 9)
        field.selectAll()
        keyClick(Qt.Key_Backspace)
        compare(field.text, "")
        compare(ConfigMgr.getValue("general_hotkey_value_url"), "")
    }

    function test_url_rule_data() {
        return [
            { tag: "capital https kept", input: "HTTPS://A.COM", stored: "HTTPS://A.COM" },
            { tag: "http kept", input: "http://x.y/p?q=1", stored: "http://x.y/p?q=1" },
            { tag: "blanks around", input: "  my host.com \t", stored: "http://myhost.com" },
            { tag: "only blanks", input: "   ", stored: "" },
            { tag: "emptied", input: "", stored: "" }
        ]
    }

    function test_url_rule(data) {
        build(h.k7, { general_hotkey_value_url: "http://old" })
        const field = item("urlField")
        field.text = data.input
        compare(field.text, data.stored)
        compare(ConfigMgr.getValue("general_hotkey_value_url"), data.stored)
    }

    // Each press stores the combination held at that moment by the stored
    // names; the field shows the keys by the desktop's names (Ctrl, Alt, Super).
    function test_key_capture_data() {
        const C = Qt.ControlModifier, A = Qt.AltModifier, S = Qt.ShiftModifier, M = Qt.MetaModifier
        return [
            { tag: "ctrl shift K", presses: [[Qt.Key_K, C | S]], stored: ["Command+Shift+K"], shown: ["Ctrl+Shift+K"] },
            { tag: "ctrl alone", presses: [[Qt.Key_Control, C]], stored: ["Command"], shown: ["Ctrl"] },
            { tag: "alt F5", presses: [[Qt.Key_F5, A]], stored: ["Option+F5"], shown: ["Alt+F5"] },
            { tag: "super A", presses: [[Qt.Key_A, M]], stored: ["Control+A"], shown: ["Super+A"] },
            { tag: "super alone", presses: [[Qt.Key_Meta, M]], stored: ["Control"], shown: ["Super"] },
            { tag: "all modifiers in order", presses: [[Qt.Key_1, M | S | A | C]],
              stored: ["Command+Option+Shift+Control+1"], shown: ["Ctrl+Alt+Shift+Super+1"] },
            { tag: "A alone", presses: [[Qt.Key_A, 0]], stored: ["A"], shown: ["A"] },
            { tag: "backspace", presses: [[Qt.Key_Backspace, 0]], stored: ["Backspace"], shown: ["Backspace"] },
            { tag: "tab stays in the field", presses: [[Qt.Key_Tab, 0]], stored: ["Tab"], shown: ["Tab"] },
            { tag: "shift tab", presses: [[Qt.Key_Backtab, S]], stored: ["Shift+Tab"], shown: ["Shift+Tab"] },
            { tag: "keypad digit has no name", presses: [[Qt.Key_5, Qt.KeypadModifier]], stored: ["Option+Z"],
              shown: ["Alt+Z"] },
            { tag: "escape and arrows", presses: [[Qt.Key_Escape, 0], [Qt.Key_Left, S]], stored: ["Esc", "Shift+Left"],
              shown: ["Esc", "Shift+Left"] },
            { tag: "plus and minus by name", presses: [[Qt.Key_Plus, C], [Qt.Key_Minus, C]],
              stored: ["Command+Plus", "Command+Minus"], shown: ["Ctrl+Plus", "Ctrl+Minus"] },
            { tag: "unnamed key changes nothing", presses: [[Qt.Key_CapsLock, 0]], stored: ["Option+Z"],
              shown: ["Alt+Z"] },
            { tag: "unnamed key with modifier", presses: [[Qt.Key_CapsLock, S]], stored: ["Shift"], shown: ["Shift"] }
        ]
    }

    function test_key_capture(data) {
        build(h.k7, { general_hotkey_value_key: "Option+Z" })
        const field = item("keyField")
        compare(field.text, "Alt+Z", "the stored key as the desktop names it")
        mouseClick(field)
        verify(field.activeFocus)
        for (let i = 0; i < data.presses.length; ++i) {
            keyPress(data.presses[i][0], data.presses[i][1])
            keyRelease(data.presses[i][0], data.presses[i][1])
            compare(ConfigMgr.getValue("general_hotkey_value_key"), data.stored[i], "press " + i)
            compare(field.text, data.shown[i])
        }
        verify(field.activeFocus)
    }

    // Holding Command, then Shift, then pressing K stores each combination as it is held.
    function test_key_capture_sequence() {
        build(h.k7, {})
        const C = Qt.ControlModifier, S = Qt.ShiftModifier
        const stored = []
        for (const [key, mods] of [[Qt.Key_Control, C], [Qt.Key_Shift, C | S], [Qt.Key_K, C | S]]) {
            const event = { key: key, modifiers: mods, accepted: false }
            page._captureKey(event)
            verify(event.accepted)
            stored.push(ConfigMgr.getValue("general_hotkey_value_key"))
        }
        compare(stored, ["Command", "Command+Shift", "Command+Shift+K"])
        compare(item("keyField").text, "Ctrl+Shift+K")
    }

    // Text that reaches the key field without a capture is checked and cleared; the store keeps its value.
    function test_key_text_rule_data() {
        return [
            { tag: "Chinese", input: "热键+A", shown: "" },
            { tag: "no plus", input: "abc", shown: "" },
            { tag: "combination", input: "Shift+Q", shown: "Shift+Q" }
        ]
    }

    function test_key_text_rule(data) {
        build(h.k7, { general_hotkey_value_key: "Command+K" })
        item("keyField").text = data.input
        compare(item("keyField").text, data.shown)
        compare(ConfigMgr.getValue("general_hotkey_value_key"), "Command+K")
    }

    function test_rate_shown_data() {
        return [
            { tag: "device rate in list", info: h.k7, rate: "44.1", stored: "48", index: 0 },
            { tag: "device rate outside list", info: h.k7, rate: "22.05", stored: "48", index: -1 },
            { tag: "no rate from bridge", info: h.k7, rate: "", stored: "96", index: 3 },
            { tag: "no device", info: null, rate: "44.1", stored: "192", index: 5 }
        ]
    }

    function test_rate_shown(data) {
        build(data.info, { general_rate: data.stored }, data.rate)
        compare(item("rateBox").currentIndex, data.index)
        compare(ConfigMgr.getValue("general_rate"), data.stored)
        compare(SystemBridge.calls.length, 0, "showing the rate changes none")
        compare(h.eventsOf("采样率").length, 0)
    }

    function test_rate_pick_and_refresh() {
        build(h.k7, {}, "48")
        const box = item("rateBox")
        compare(box.currentIndex, 1)
        box.currentIndex = 3
        compare(ConfigMgr.getValue("general_rate"), "96")
        compare(SystemBridge.calls, [{ op: "setRate", name: h.k7.name, rate: 96000 }])
        const events = h.eventsOf("采样率")
        compare(events.length, 1)
        compare([events[0].featureItem, events[0].eventValue], ["通用", "96 kHz"])

        // The device refused: after the refresh delay the box shows what it
        // has, the rate in force is stored and the user is told.
        const note = item("rateNote")
        verify(!note.visible)
        let refreshed = 0
        const onIndex = function () { if (!refreshed) refreshed = Date.now() }
        box.currentIndexChanged.connect(onIndex)
        const told = Date.now()
        SystemBridge.emitRateChanged(h.k7.name, 96000, false)
        compare(box.currentIndex, 3)
        tryCompare(box, "currentIndex", 1, 30000)
        box.currentIndexChanged.disconnect(onIndex)
        // The refresh waits for its timer (whose clock may run a frame ahead of this one).
        verify(refreshed - told >= refreshMs / 3, "not before the refresh: " + (refreshed - told) + " ms")
        compare(SystemBridge.calls.length, 1, "the refresh changes no rate")
        compare(ConfigMgr.getValue("general_rate"), "48")
        verify(note.visible)
        compare(note.text, "设备不支持 96 kHz，当前为 48 kHz")
        compare(h.eventsOf("采样率").length, 1)

        // A pick the device takes clears the note.
        box.currentIndex = 0
        SystemBridge.currentRate = "44.1"
        SystemBridge.emitRateChanged(h.k7.name, 44100, true)
        verify(!note.visible)
        tryCompare(box, "currentIndex", 0, 30000)
        wait(refreshMs * 2)
        verify(!note.visible)
        compare(ConfigMgr.getValue("general_rate"), "44.1")

        // Any connection notice restarts the refresh too.
        SystemBridge.currentRate = "88.2"
        HIDHotplugManager.emitConnected(h.k7, true)
        tryCompare(box, "currentIndex", 2, 30000)
        compare(SystemBridge.calls.length, 2)
    }

    function test_rate_pick_without_device() {
        build(null, { general_rate: "48" }, "")
        item("rateBox").currentIndex = 0
        compare(ConfigMgr.getValue("general_rate"), "44.1")
        compare(SystemBridge.calls, [{ op: "setRate", name: "N/A", rate: 44100 }])
    }

    // The device name as the state text keeps it: on one line.
    function unbroken(name) {
        return name.replace(/ /g, "\u00a0")
    }

    function test_firmware_card_data() {
        return [
            { tag: "up to date", stat: 0, text: unbroken(h.k7.name) + " 当前已是最新版本", button: "检查更新", enabled: true },
            { tag: "checking", stat: 1, text: "正在检测更新", button: "检查更新", enabled: false },
            { tag: "check failed", stat: 2, text: "固件更新检查失败，请检查网络后重试", button: "重试", enabled: true },
            { tag: "available", stat: 3, text: "有固件可升级", button: "立即更新", enabled: true },
            { tag: "other", stat: 4, text: "", button: "检查更新", enabled: true }
        ]
    }

    function test_firmware_card(data) {
        build(h.k7, {})
        MessageDialogMgr.firmwareUpdateStat = data.stat
        compare(item("firmwareStateText").text, data.text)
        compare(item("firmwareVersionText").text, h.k7.version)
        compare(item("firmwareButton").text, data.button)
        compare(item("firmwareButton").enabled, data.enabled)
        compare(item("firmwareStat").stat, data.stat)
    }

    // The firmware texts are made again when the language changes.
    function test_firmware_texts_follow_language() {
        build(h.k7, {})
        MessageDialogMgr.firmwareUpdateStat = 3
        TestHelper.setMarkingTranslator("GeneralTab")
        compare(item("firmwareStateText").text, "T:有固件可升级")
        compare(item("firmwareButton").text, "T:立即更新")
        MessageDialogMgr.firmwareUpdateStat = 0
        compare(item("firmwareStateText").text, unbroken(h.k7.name) + " T:当前已是最新版本")
        TestHelper.setMarkingTranslator("")
        compare(item("firmwareStateText").text, unbroken(h.k7.name) + " 当前已是最新版本")
        compare(item("firmwareButton").text, "检查更新")
    }

    // The build starts a silent check; the button checks again once it has ended.
    function test_firmware_check() {
        build(h.k7, {})
        compare(NetworkManager.requests.length, 1)
        compare(MessageDialogMgr.firmwareUpdateStat, 1)
        verify(!item("firmwareButton").enabled)
        answerFirmware(false)
        tryCompare(MessageDialogMgr, "firmwareUpdateStat", 0)
        mouseClick(item("firmwareButton"))
        compare(NetworkManager.requests.length, 2)
        compare(MessageDialogMgr.firmwareUpdateStat, 1)
        compare(MessageDialogMgr.openDialogs.length, 0, "no prompt")
    }

    // A check the server does not answer shows as failed, not as up to date,
    // and the button tries again.
    function test_firmware_check_fails() {
        build(h.k7, {})
        const reqs = NetworkManager.requests
        NetworkManager.answer(reqs[reqs.length - 1].id, false, { error: "Connection refused", error_code: 1 })
        tryCompare(MessageDialogMgr, "firmwareUpdateStat", 2)
        compare(item("firmwareStat").stat, 2)
        compare(item("firmwareStateText").text, "固件更新检查失败，请检查网络后重试")
        compare(item("firmwareButton").text, "重试")
        verify(item("firmwareButton").enabled)
        mouseClick(item("firmwareButton"))
        compare(NetworkManager.requests.length, 2)
        compare(MessageDialogMgr.firmwareUpdateStat, 1)
        answerFirmware(false)
        tryCompare(MessageDialogMgr, "firmwareUpdateStat", 0)
        compare(item("firmwareStateText").text, unbroken(h.k7.name) + " 当前已是最新版本")
        compare(item("firmwareButton").text, "检查更新")
    }

    // "Update Now" publishes the address read before the device was disconnected.
    function test_firmware_update_now() {
        build(h.k7, {})
        answerFirmware(true)
        tryCompare(MessageDialogMgr, "firmwareUpdateStat", 3)
        compare(MessageDialogMgr.firmwareDownloadUrl, firmwareUrl)
        h.listen([MessageBus.messageTypes.UPDATE_FIRMWARE])
        mouseClick(item("firmwareButton"))
        h.unlisten([MessageBus.messageTypes.UPDATE_FIRMWARE])
        compare(h.calls("stop").length, 1)
        compare(MessageDialogMgr.firmwareDownloadUrl, "", "the disconnection cleared it")
        compare(h.published.map(function (m) { return m.data }), [firmwareUrl])
    }

    // R40 indicator: reports move the switch silently; the user's toggles send and record.
    function test_indicator() {
        build(h.r40, { color_bg_other_lighting: false })
        const sw = item("indicatorSwitch")
        verify(sw.visible)
        verify(!sw.checked)
        HIDHotplugManager.emitReport(26, [1])
        verify(sw.checked)
        waitFlush()
        compare(h.sends(26).length, 0)
        compare(h.eventsOf("指示灯").length, 0)
        mouseClick(sw)
        verify(!sw.checked)
        compare(ConfigMgr.getValue("color_bg_other_lighting"), false)
        waitFlush()
        compare(h.sends(26).map(function (c) { return c.bytes }), [[0]])
        mouseClick(sw)
        waitFlush()
        compare(h.sends(26).map(function (c) { return c.bytes }), [[0], [1]])
        compare(ConfigMgr.getValue("color_bg_other_lighting"), true)
        compare(h.eventsOf("指示灯").map(function (e) { return e.eventValue }), ["false", "true"])
    }

    function test_cards_by_model_data() {
        return [
            { tag: "K7", info: h.k7, hotkey: true, rate: true, indicator: false },
            { tag: "R40", info: h.r40, hotkey: false, rate: false, indicator: true },
            { tag: "T90", info: h.t90, hotkey: false, rate: false, indicator: false }
        ]
    }

    function test_cards_by_model(data) {
        build(data.info, {})
        compare(item("keyField").visible, data.hotkey)
        compare(item("rateBox").visible, data.rate)
        compare(item("indicatorSwitch").visible, data.indicator)
        verify(item("firmwareButton").visible)
        verify(item("resetArea").visible)
    }

    // After a factory reset the hotkey choice, URL, key and app show the
    // defaults at once; showing them stores and records nothing.
    function test_reset_shows_defaults() {
        build(h.k7, { general_hotkey_type: 2, general_hotkey_value_url: "http://example.com",
                      general_hotkey_value_key: "Command+K",
                      general_hotkey_value_app: JSON.stringify({ name: "Firefox", executablePath: "/usr/bin/firefox" }) })
        compare(item("urlField").text, "http://example.com")
        compare(item("keyField").text, "Ctrl+K")
        verify(findRadio(page, 2).checked)
        mouseClick(item("resetArea"))
        const win = page._resetWindow
        verify(win)
        tryCompare(win, "opacity", 1)
        h.clearEvents()
        mouseClick(findChild(win.contentItem, "okButton"))
        compare(win.phase, "resetting")
        compare(item("urlField").text, "")
        compare(item("keyField").text, "")
        verify(findRadio(page, 0).checked)
        compare(item("appBox").currentIndex, 0)
        compare(h.eventsOf("旋钮按键").length, 0)
        compare(ConfigMgr.getValue("general_hotkey_value_app"), "")
        compare(ConfigMgr.getValue("general_hotkey_value_url"), "")
        win.close()
    }

    function test_reset_card() {
        build(h.t90, {})
        mouseClick(item("resetArea"))
        const win = page._resetWindow
        verify(win)
        verify(win.visible)
        compare(win.phase, "asking")
        const events = h.eventsOf("恢复出厂")
        compare(events.length, 1)
        compare([events[0].featureModule, events[0].eventValue, events[0].source], ["通用", "1", "software"])
        win.close()
    }
}
