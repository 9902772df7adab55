import QtQuick
import QtTest
import MediaControls
import VEXOVelmora
import VEXOVelmoraSystemBridge
import VEXOVelmoraNetwork
import VEXOVelmoraTranslation
import VEXOVelmoraTracker
import VEXOVelmoraSettings
import PeripheryTest

TestCase {
    id: testCase
    name: "SettingsWindow"
    when: windowShown

    Component {
        id: settingsComponent
        SettingsWindow {}
    }

    readonly property string checkPath: "/vexo/pc/update/software"

    function init() {
        SystemBridge.clearCalls()
        SystemBridge.installResult = true
        TestVerifier.accept = true
        TestVerifier.debsigFolder = ""
        TestHelper.clearUrls()
        TestHelper.setMarkingTranslator("")
        NetworkManager.clearRequests()
        TranslationManager.preset(0, "zh_CN")
        TranslationManager.clearCalls()
        MessageDialogMgr.appUpdateStat = 0
        MessageDialogMgr.appUpdateRunning = false
        MessageDialogMgr.appInstalling = false
        MessageDialogMgr.newVersionInfo = ""
        MessageDialogMgr.downloadedFilePath = ""
        ConfigMgr.setValue("auto_install", false)
        ConfigMgr.setValue("auto_install_path", "")
        ConfigMgr.setValue("share_data", true)
    }

    function createWindow() {
        const win = createTemporaryObject(settingsComponent, testCase)
        verify(win, "SettingsWindow is created")
        return win
    }

    function showWindow(win) {
        win.visible = true
        tryCompare(win, "opacity", 1)
        tryVerify(function () { return win.contentItem.width > 0 })
    }

    function item(win, name) {
        const found = findChild(win.contentItem, name)
        verify(found, name)
        return found
    }

    function requestsTo(path) {
        return NetworkManager.requests.filter(function (r) { return r.url.endsWith(path) })
    }

    // Answers a request the way NetworkMgr's callbacks see it on the next turn.
    function lastRequest(path) {
        const list = requestsTo(path)
        verify(list.length > 0, "request to " + path)
        return list[list.length - 1]
    }

    function test_updateRowFollowsState_data() {
        return [
            { tag: "up to date", stat: 0, text: "VEXO Velmora 当前已是最新版本", button: "检查更新", enabled: true },
            { tag: "checking", stat: 1, text: "正在检测更新", button: "检查更新", enabled: false },
            { tag: "failed", stat: 2, text: "新版本下载失败，请检查网络环境或稍后重试", button: "重试", enabled: true },
            { tag: "downloaded", stat: 3, text: "新版本 2.1.0 下载完成，重新启动以进行升级", button: "立即更新", enabled: true },
            { tag: "downloading", stat: 4, text: "正在下载新版本 2.1.0", button: "检查更新", enabled: false }
        ]
    }

    // The row follows the state also while the window is hidden.
    function test_updateRowFollowsState(data) {
        const win = createWindow()
        MessageDialogMgr.newVersionInfo = "2.1.0"
        MessageDialogMgr.appUpdateStat = data.stat
        compare(item(win, "updateDescription").text, data.text)
        compare(item(win, "updateStat").stat, data.stat)
        const button = item(win, "updateButton")
        compare(button.text, data.button)
        compare(button.enabled, data.enabled)
        compare(item(win, "versionText").text, NetworkMgr.appVersion)
        verify(NetworkMgr.appVersion !== "")
    }

    // Opening the window starts no check; the button runs one without a prompt.
    function test_checkRunsOnlyOnClick_data() {
        return [
            { tag: "no update", answer: { code: 0, data: { upgradeFlag: 0 } }, stat: 0 },
            { tag: "server error", fail: true, stat: 2 },
            { tag: "update without address", answer: { code: 0, data: { upgradeFlag: 1, upgradeDate: {} } }, stat: 2 }
        ]
    }

    function test_checkRunsOnlyOnClick(data) {
        const win = createWindow()
        showWindow(win)
        compare(requestsTo(checkPath).length, 0)
        mouseClick(item(win, "updateButton"))
        compare(requestsTo(checkPath).length, 1)
        compare(MessageDialogMgr.appUpdateStat, 1)
        compare(item(win, "updateButton").enabled, false)
        const req = lastRequest(checkPath)
        if (data.fail)
            NetworkManager.fail(req.id, 500, "server down")
        else
            NetworkManager.answer(req.id, true, data.answer)
        tryCompare(MessageDialogMgr, "appUpdateStat", data.stat)
        compare(MessageDialogMgr.dialogQueue.length, 0)
        compare(MessageDialogMgr.openDialogs.length, 0)
        compare(item(win, "updateButton").enabled, true)
    }

    // A found update downloads without a prompt; with automatic installation on
    // the installer is kept for the next start; retry after a failed download.
    function test_downloadAndRetry_data() {
        return [
            { tag: "kept for next start", autoInstall: true, downloadFails: false },
            { tag: "not kept", autoInstall: false, downloadFails: false },
            { tag: "download fails, retry checks again", autoInstall: false, downloadFails: true }
        ]
    }

    function test_downloadAndRetry(data) {
        ConfigMgr.setValue("auto_install", data.autoInstall)
        const win = createWindow()
        showWindow(win)
        mouseClick(item(win, "updateButton"))
        NetworkManager.answer(lastRequest(checkPath).id, true,
                              { code: 0, data: { upgradeFlag: 1,
                                                 upgradeDate: { fileUrl: "https://dl.example/app-2.1.0.deb",
                                                                version: "2.1.0" } } })
        tryCompare(MessageDialogMgr, "appUpdateStat", 4)
        compare(item(win, "updateDescription").text, "正在下载新版本 2.1.0")
        compare(item(win, "updateButton").enabled, false)
        const download = lastRequest("app-2.1.0.deb")
        compare(download.method, "download")
        if (data.downloadFails) {
            NetworkManager.fail(download.id, 5, "reset")
            tryCompare(MessageDialogMgr, "appUpdateStat", 2)
            compare(item(win, "updateButton").text, "重试")
            mouseClick(item(win, "updateButton"))
            compare(requestsTo(checkPath).length, 2)
            compare(MessageDialogMgr.appUpdateStat, 1)
            return
        }
        NetworkManager.answer(download.id, true, {})
        tryCompare(MessageDialogMgr, "appUpdateStat", 3)
        compare(MessageDialogMgr.downloadedFilePath, download.data.target)
        compare(item(win, "updateButton").text, "立即更新")
        compare(ConfigMgr.getValue("auto_install_path"), data.autoInstall ? download.data.target : "")
        compare(MessageDialogMgr.dialogQueue.length, 0)
        compare(MessageDialogMgr.openDialogs.length, 0)
        compare(SystemBridge.calls, [])
    }

    // At state 3 the button hands the installer on; a failed hand-off opens
    // the update-failure window, the same one each time.
    function test_installHandOff_data() {
        return [
            { tag: "handed on", accept: true, started: true, calls: ["installFile:/tmp/x/app.deb"], failWindow: false },
            { tag: "installer not started", accept: true, started: false, calls: ["installFile:/tmp/x/app.deb"], failWindow: true },
            { tag: "signature refused", accept: false, started: true, calls: [], failWindow: true }
        ]
    }

    function test_installHandOff(data) {
        TestVerifier.accept = data.accept
        SystemBridge.installResult = data.started
        const win = createWindow()
        showWindow(win)
        const failWindow = win.upgradeWindow
        verify(failWindow)
        compare(failWindow.visible, false)
        MessageDialogMgr.downloadedFilePath = "/tmp/x/app.deb"
        MessageDialogMgr.appUpdateStat = 3
        mouseClick(item(win, "updateButton"))
        compare(SystemBridge.calls, data.calls)
        compare(requestsTo(checkPath).length, 0)
        compare(failWindow.visible, data.failWindow)
        if (!data.failWindow)
            return
        tryCompare(failWindow, "opacity", 1)
        failWindow.close()
        tryCompare(failWindow, "visible", false)
        mouseClick(item(win, "updateButton"))
        compare(win.upgradeWindow, failWindow)
        compare(failWindow.visible, true)
    }

    // With the update key's debsig policy (as the package installs it), a
    // package signed by that key goes on to the privileged install step (the
    // stand-in bridge records it); an unsigned one and one signed by another
    // key open the update-failure window instead.
    function test_installHandOffChecksTheUpdateKey_data() {
        return [
            { tag: "signed by the update key", kind: "signed", handedOn: true },
            { tag: "unsigned", kind: "unsigned", handedOn: false },
            { tag: "signed by another key", kind: "other", handedOn: false }
        ]
    }

    function test_installHandOffChecksTheUpdateKey(data) {
        const packages = TestHelper.signedPackages()
        verify(packages.error === undefined, packages.error)
        TestVerifier.debsigFolder = packages.folder
        const win = createWindow()
        showWindow(win)
        const failWindow = win.upgradeWindow
        MessageDialogMgr.downloadedFilePath = packages[data.kind]
        MessageDialogMgr.appUpdateStat = 3
        mouseClick(item(win, "updateButton"))
        TestVerifier.debsigFolder = ""
        compare(SystemBridge.calls, data.handedOn ? ["installFile:" + packages[data.kind]] : [])
        compare(failWindow.visible, !data.handedOn)
    }

    // An installer that refuses or fails after the hand-off opens the
    // update-failure window too, and the button can hand the package on again.
    function test_installFailsAfterHandOff() {
        TestVerifier.accept = true
        SystemBridge.installResult = true
        const win = createWindow()
        showWindow(win)
        const failWindow = win.upgradeWindow
        MessageDialogMgr.downloadedFilePath = "/tmp/x/app.deb"
        MessageDialogMgr.appUpdateStat = 3
        mouseClick(item(win, "updateButton"))
        compare(SystemBridge.calls, ["installFile:/tmp/x/app.deb"])
        compare(failWindow.visible, false)
        compare(MessageDialogMgr.appInstalling, true)
        SystemBridge.installFailed("/tmp/x/app.deb", "the administrator authorisation was refused or dismissed")
        compare(failWindow.visible, true)
        compare(MessageDialogMgr.appInstalling, false)
        failWindow.close()
        tryCompare(failWindow, "visible", false)
        mouseClick(item(win, "updateButton"))
        compare(SystemBridge.calls, ["installFile:/tmp/x/app.deb", "installFile:/tmp/x/app.deb"])
    }

    function test_checkBoxesStoreClicks_data() {
        return [
            { tag: "auto_install off", key: "auto_install", box: "autoInstallBox", stored: false },
            { tag: "auto_install on", key: "auto_install", box: "autoInstallBox", stored: true },
            { tag: "auto_install text false", key: "auto_install", box: "autoInstallBox", stored: "false" },
            { tag: "share_data off", key: "share_data", box: "shareDataBox", stored: false },
            { tag: "share_data text true", key: "share_data", box: "shareDataBox", stored: "true" }
        ]
    }

    // Each box shows the stored value of creation time and stores every click.
    function test_checkBoxesStoreClicks(data) {
        const on = data.stored === true || data.stored === "true"
        ConfigMgr.setValue(data.key, data.stored)
        const win = createWindow()
        showWindow(win)
        const box = item(win, data.box)
        compare(box.checked, on)
        // Read at creation only.
        ConfigMgr.setValue(data.key, !on)
        compare(box.checked, on)
        mouseClick(box)
        compare(box.checked, !on)
        compare(ConfigMgr.getValue(data.key), !on)
        compare(SettingsManager.getValue(data.key), !on)
        mouseClick(box)
        compare(ConfigMgr.getValue(data.key), on)
    }

    // Unticking sharing stops usage events and connection reports at once.
    function test_shareDataStopsReportsAtOnce() {
        const win = createWindow()
        showWindow(win)
        const box = item(win, "shareDataBox")
        compare(box.checked, true)
        const before = DataTrackerManager.countEvents()
        DataTrackerMgr.storeEventNow("设置", "测试", "点击", "1", "software")
        compare(DataTrackerManager.countEvents(), before + 1)
        mouseClick(box)
        DataTrackerMgr.storeEventNow("设置", "测试", "点击", "2", "software")
        compare(DataTrackerManager.countEvents(), before + 1)
        NetworkManager.clearRequests()
        NetworkMgr.connectDevice()
        NetworkMgr.startApp()
        compare(NetworkManager.requests.length, 0)
    }

    function test_languageMenu_data() {
        return [
            { tag: "zh_CN", index: 0, code: "zh_CN" },
            { tag: "en_US", index: 2, code: "en_US" },
            { tag: "it_IT", index: 8, code: "it_IT" }
        ]
    }

    // The menu opens on the current language without changing it; choosing
    // another switches the language and re-translates the open window.
    function test_languageMenu(data) {
        TranslationManager.preset(data.index, data.code)
        let changes = 0
        const counter = function () { changes++ }
        TranslationManager.languageChanged.connect(counter)
        const win = createWindow()
        showWindow(win)
        const box = item(win, "languageBox")
        compare(box.currentIndex, data.index)
        compare(changes, 0)
        compare(TranslationManager.getCurrentLanguageIndex(), data.index)
        compare(box.count, 9)
        compare(box.textAt(0), "中文")
        compare(box.textAt(2), "English")

        TestHelper.setMarkingTranslator("SettingsWindow")
        box.currentIndex = 5
        TranslationManager.languageChanged.disconnect(counter)
        compare(TranslationManager.calls[TranslationManager.calls.length - 1], "setLanguageIndex:5")
        compare(TranslationManager.getCurrentLanguage(), "de_DE")
        compare(changes, 1)
        compare(win.title, "T:设置")
        compare(item(win, "updateButton").text, "T:检查更新")
        compare(item(win, "updateDescription").text, "VEXO Velmora T:当前已是最新版本")
        compare(box.textAt(5), "Deutsch")
    }

    function test_privacyLink_data() {
        return [
            { tag: "zh_CN", index: 0, code: "zh_CN", url: NetworkMgr.privacy_url_zh },
            { tag: "zh_TW", index: 1, code: "zh_TW", url: NetworkMgr.privacy_url_tw },
            { tag: "en_US", index: 2, code: "en_US", url: NetworkMgr.privacy_url_en },
            { tag: "ja_JP", index: 3, code: "ja_JP", url: NetworkMgr.privacy_url_jp },
            { tag: "ru_RU", index: 4, code: "ru_RU", url: NetworkMgr.privacy_url_ru },
            { tag: "de_DE", index: 5, code: "de_DE", url: NetworkMgr.privacy_url_de },
            { tag: "fr_FR", index: 6, code: "fr_FR", url: NetworkMgr.privacy_url_fr },
            { tag: "es_ES", index: 7, code: "es_ES", url: NetworkMgr.privacy_url_es },
            { tag: "it_IT", index: 8, code: "it_IT", url: NetworkMgr.privacy_url_it },
            { tag: "unknown code", index: 2, code: "pt_BR", url: NetworkMgr.privacy_url_en }
        ]
    }

    function test_privacyLink(data) {
        TranslationManager.preset(data.index, data.code)
        const win = createWindow()
        showWindow(win)
        mouseClick(item(win, "privacyArea"))
        compare(TestHelper.openedUrls, [data.url])
        verify(data.url !== "")
    }
}
