import QtQuick
import QtQuick.Window
import QtTest
import MediaControls
import VEXOVelmoraSystemBridge
import VEXOVelmoraHIDHotplug
import VEXOVelmoraTranslation
import VelmoraTest

TestCase {
    id: tc
    name: "MessageDialogMgr"
    when: windowShown

    readonly property string appPath: "/vexo/pc/update/software"
    readonly property string fwPath: "/vexo/pc/getFirmware"
    readonly property var r40: ({ dpid: 0x1396, vid: 3, pid: 17, name: "VEXO Dravtel R40", sn: "SN-R40",
                                  version: "V1.02" })
    readonly property var k7: ({ dpid: 0x9829, vid: 3, pid: 9, name: "VEXO Rovent K7", sn: "SN-K7",
                                 version: "V2.00" })

    Window {
        id: win
        width: 900
        height: 500
        visible: true
    }

    ScriptedServer { id: server }
    ScriptedServer { id: files; tls: true }

    property var published: []
    MessageListener {
        messageTypes: ["update_firmware"]
        onMessage: function (type, data) { tc.published.push(data) }
    }

    function initTestCase() {
        verify(server.start())
        verify(files.start())
        NetworkMgr.base_url = server.url("")
        MessageDialogMgr.firmwareCheckDelay = 30
        files.setReply("/pkg/velmora.deb", 200, "installer-bytes")
    }

    function init() {
        ConfigMgr.setValue("share_data", false)
        HIDHotplugManager.unplug()
        const m = MessageDialogMgr
        m.closeAllDialogs()
        m.setParent(win)
        m.appUpdateStat = 0
        m.firmwareUpdateStat = 0
        m.newVersionInfo = ""
        m.downloadedFilePath = ""
        m.appUpdateRunning = false
        m.appUpdateResolved = false
        m.appUpdateCheckStarted = false
        m.appInstalling = false
        m.firmwareCheckedThisSession = false
        m.controlPageActive = false
        m.firmwareUpdateRunning = false
        m.firmwareDownloadUrl = ""
        ConfigMgr.setValue("auto_install", false)
        ConfigMgr.setValue("auto_install_path", "")
        ConfigMgr.setValue("share_data", false)
        server.setReply(appPath, 200, '{"code":0,"data":{"upgradeFlag":0}}')
        server.setReply(fwPath, 200, '{"code":0,"data":{"isUpgrade":"0"}}')
        server.clear()
        files.clear()
        SystemBridge.reset()
        TestVerifier.reset()
        HIDHotplugManager.clearCalls()
        published = []
    }

    // ---- helpers ----
    function events() {
        const log = []
        const o = {}
        for (const name of ["onNoUpdate", "onError", "onDownloading", "onDownloaded", "onCancelled"])
            o[name] = (function (n) { return function () { log.push(n) } })(name)
        o.log = log
        return o
    }
    function shown() { return MessageDialogMgr.openDialogs.map(function (e) { return e.kind }) }
    function current() { return MessageDialogMgr.openDialogs[0].dialog }
    function settle() {
        NetworkMgr.get("/marker")
        tryVerify(function () { return server.requestsTo("/marker").length === 1 }, 5000)
        wait(80)
        server.clear()
    }
    function plugReady(info) {
        HIDHotplugManager.plug(info)
        tryVerify(function () { return HIDDeviceMgr.deviceReady })
    }
    function answerFirmware(url) {
        server.setJson(fwPath, { code: 0, data: { isUpgrade: "1", newVersion: { filePath: url } } })
    }
    function answerApp(data) { server.setJson(appPath, { code: 0, data: data }) }

    // ---- dialog queue ----

    function test_queueShowsOneAfterAnother() {
        const log = []
        const first = MessageDialogMgr.showCustomDialogNew("first", function () { log.push("ok1") },
                                                           function () { log.push("no1") })
        const second = MessageDialogMgr.showCustomDialogNew("second", function () { log.push("ok2") },
                                                            function () { log.push("no2") }, "Go", "Stop")
        verify(first !== null)
        compare(second, null)
        compare(first.title, "first")
        compare(MessageDialogMgr.dialogQueue.length, 1)
        verify(MessageDialogMgr.dialogShowing)
        // The real button: the signal first, then the close.
        mouseClick(findChild(first.contentItem, "confirmButton"))
        tryVerify(function () { return MessageDialogMgr.openDialogs.length === 1 })
        compare(current().title, "second")
        compare(current().confirmText, "Go")
        compare(current().cancelText, "Stop")
        verify(current().visible)
        current().cancel()
        compare(log, ["ok1", "no2"])
        compare(MessageDialogMgr.openDialogs.length, 0)
        verify(!MessageDialogMgr.dialogShowing)
    }

    function test_texts_data() {
        return [
            { tag: "defaults", msg: undefined, confirm: undefined, cancel: undefined, title: "", ok: "立即升级",
              no: "取消" },
            { tag: "empty texts", msg: "", confirm: "", cancel: "", title: "", ok: "立即升级", no: "取消" },
            { tag: "functions", msg: function () { return "m" }, confirm: function () { return "c" },
              cancel: function () { return "x" }, title: "m", ok: "c", no: "x" },
            { tag: "function giving nothing", msg: "plain", confirm: function () { return "" },
              cancel: "later", title: "plain", ok: "立即升级", no: "later" },
        ]
    }
    function test_texts(data) {
        const d = MessageDialogMgr.showCustomDialogNew(data.msg, null, null, data.confirm, data.cancel)
        compare([d.title, d.confirmText, d.cancelText], [data.title, data.ok, data.no])
        compare(shown(), ["generic"])
    }

    function test_oneFirmwareDialog_data() {
        return [
            { tag: "firmware shown", first: "firmware", queued: 0 },
            { tag: "firmware waiting", first: "app", queued: 1 },
        ]
    }
    function test_oneFirmwareDialog(data) {
        MessageDialogMgr.showCustomDialogNew("a", null, null, "", "", data.first)
        if (data.first !== "firmware")
            MessageDialogMgr.showCustomDialogNew("fw", null, null, "", "", "firmware")
        const before = MessageDialogMgr.dialogQueue.length
        compare(before, data.queued)
        compare(MessageDialogMgr.showCustomDialogNew("fw again", null, null, "", "", "firmware"), null)
        compare(MessageDialogMgr.dialogQueue.length, before)
        // Other kinds still queue.
        MessageDialogMgr.showCustomDialogNew("g")
        compare(MessageDialogMgr.dialogQueue.length, before + 1)
    }

    function test_closeByKind() {
        MessageDialogMgr.showCustomDialogNew("fw", null, null, "", "", "firmware")
        MessageDialogMgr.showCustomDialogNew("app", null, null, "", "", "app")
        MessageDialogMgr.showCustomDialogNew("gen")
        MessageDialogMgr.closeDialogsByKind("firmware")
        tryVerify(function () { return shown().length === 1 && shown()[0] === "app" })
        compare(MessageDialogMgr.dialogQueue.map(function (r) { return r.kind }), ["generic"])
        MessageDialogMgr.closeDialogsByKind("app")
        tryVerify(function () { return shown().length === 1 && shown()[0] === "generic" })
    }

    function test_languageChange() {
        let n = 0
        MessageDialogMgr.showCustomDialogNew(function () { return "call " + (++n) }, null, null,
                                             function () { return "ok " + n })
        compare(current().title, "call 1")
        TranslationManager.languageChanged("en_US")
        compare(current().title, "call 2")
        compare(current().confirmText, "ok 2")
        current().close()
        tryVerify(function () { return MessageDialogMgr.openDialogs.length === 0 })
        MessageDialogMgr.showCustomDialogNew("plain text")
        TranslationManager.languageChanged("de_DE")
        compare(current().title, "plain text")
    }

    function test_noParentWindow() {
        MessageDialogMgr.parentWindow = null
        compare(MessageDialogMgr.showCustomDialogNew("lost"), null)
        verify(!MessageDialogMgr.dialogShowing)
        MessageDialogMgr.setParent(win)
        verify(MessageDialogMgr.showCustomDialogNew("next") !== null)
    }

    // ---- installer hand-off ----

    function test_installAppPackage_data() {
        return [
            { tag: "signed, started", accept: true, start: true, result: true, installs: 1, installing: true },
            { tag: "signed, not started", accept: true, start: false, result: false, installs: 1, installing: false },
            { tag: "not signed", accept: false, start: true, result: false, installs: 0, installing: false },
        ]
    }
    function test_installAppPackage(data) {
        ConfigMgr.setValue("auto_install_path", "/kept/installer.deb")
        TestVerifier.accept = data.accept
        SystemBridge.installResult = data.start
        compare(MessageDialogMgr.installAppPackage("/tmp/x.deb"), data.result)
        compare(TestVerifier.checked, ["/tmp/x.deb"])
        compare(SystemBridge.installCalls.length, data.installs)
        compare(MessageDialogMgr.appInstalling, data.installing)
        compare(ConfigMgr.getValue("auto_install_path"), "")
        // Once a hand-off started, no second one is made.
        compare(MessageDialogMgr.installAppPackage("/tmp/y.deb"), data.installing ? false : data.result)
        compare(TestVerifier.checked.length, data.installing ? 1 : 2)
    }

    // ---- application check ----

    function test_appAnswers_data() {
        const url = function () { return files.url("/pkg/velmora.deb") }
        return [
            { tag: "no update", reply: { code: 0, data: { upgradeFlag: 0 } }, stat: 0, log: ["onNoUpdate"] },
            { tag: "no data", reply: { code: 0 }, stat: 0, log: ["onNoUpdate"] },
            { tag: "refused", reply: { code: 2, data: { upgradeFlag: 1 } }, stat: 0, log: ["onNoUpdate"] },
            { tag: "no address", reply: { code: 0, data: { upgradeFlag: 1, upgradeDate: { version: "2" } } },
              stat: 2, log: ["onError"] },
            { tag: "server down", status: 500, stat: 2, log: ["onError"] },
            { tag: "download fails", reply: { code: 0, data: { upgradeFlag: 1,
              upgradeDate: { fileUrl: "missing", version: "2.0" } } }, missing: true, stat: 2,
              log: ["onDownloading", "onError"] },
            { tag: "downloaded, prompt", reply: { code: 0, data: { upgradeFlag: 1,
              upgradeDate: { fileUrl: "URL", version: "2.0" } } }, stat: 3, show: true,
              log: ["onDownloading", "onDownloaded"], prompt: true, version: "2.0" },
            { tag: "downloaded, silent", reply: { code: 0, data: { upgradeFlag: 1,
              upgradeDate: { fileUrl: "URL" } } }, stat: 3, show: false,
              log: ["onDownloading", "onDownloaded", "onCancelled"], version: "" },
            { tag: "downloaded, kept for next start", reply: { code: 0, data: { upgradeFlag: 1,
              upgradeDate: { fileUrl: "URL" } } }, stat: 3, show: true, auto: true,
              log: ["onDownloading", "onDownloaded", "onCancelled"], kept: true },
        ]
    }
    function test_appAnswers(data) {
        if (data.status)
            server.setReply(appPath, data.status, "")
        else
            server.setReply(appPath, 200, JSON.stringify(data.reply).replace("\"URL\"", JSON.stringify(files.url("/pkg/velmora.deb")))
                                                      .replace("\"missing\"", JSON.stringify(files.url("/pkg/none.deb"))))
        ConfigMgr.setValue("auto_install", !!data.auto)
        const o = events()
        o.showDialog = data.show === undefined ? true : data.show
        if (data.missing)
            ignoreWarning(/升级包下载网络错误:.*/)
        MessageDialogMgr.checkAppUpdate(o)
        compare(MessageDialogMgr.appUpdateStat, 1)
        tryVerify(function () { return [0, 2, 3].indexOf(MessageDialogMgr.appUpdateStat) >= 0 }, 5000)
        compare(MessageDialogMgr.appUpdateStat, data.stat)
        wait(50)
        compare(o.log, data.log)
        compare(shown(), data.prompt ? ["app"] : [])
        compare(MessageDialogMgr.appUpdateRunning, !!data.prompt)
        if (data.stat === 3) {
            const path = MessageDialogMgr.downloadedFilePath
            compare(TestFiles.read(path), "installer-bytes")
            compare(MessageDialogMgr.newVersionInfo, data.version === undefined ? "" : data.version)
            compare(ConfigMgr.getValue("auto_install_path"), data.kept ? path : "")
        }
        compare(SystemBridge.installCalls, [])
    }

    function test_appPromptChoices_data() {
        return [
            { tag: "confirm", confirm: true },
            { tag: "later", confirm: false },
        ]
    }
    function test_appPromptChoices(data) {
        answerApp({ upgradeFlag: 1, upgradeDate: { fileUrl: files.url("/pkg/velmora.deb") } })
        const o = events()
        MessageDialogMgr.checkAppUpdate(o)
        tryVerify(function () { return MessageDialogMgr.openDialogs.length === 1 }, 5000)
        compare(current().title, "有新版本可升级，是否重启并升级软件？")
        const path = MessageDialogMgr.downloadedFilePath
        if (data.confirm) {
            current().confirm()
            compare(SystemBridge.installCalls, [path])
            compare(TestVerifier.checked, [path])
        } else {
            current().cancel()
            compare(SystemBridge.installCalls, [])
            compare(o.log[o.log.length - 1], "onCancelled")
        }
        verify(!MessageDialogMgr.appUpdateRunning)
        // A later check makes no request: the installer is offered again, or kept.
        server.clear()
        MessageDialogMgr.appInstalling = false
        MessageDialogMgr.checkAppUpdate({ showDialog: true })
        tryVerify(function () { return MessageDialogMgr.openDialogs.length === 1 })
        // Closed without an answer (by the manager): later checks still run.
        MessageDialogMgr.closeAllDialogs()
        verify(!MessageDialogMgr.appUpdateRunning)
        ConfigMgr.setValue("auto_install", true)
        const o2 = events()
        MessageDialogMgr.checkAppUpdate(o2)
        compare(o2.log, ["onCancelled"])
        compare(ConfigMgr.getValue("auto_install_path"), path)
        settle()
        compare(server.requestsTo(appPath).length, 0)
    }

    function test_secondCheckIgnoredWhileRunning() {
        server.setReply(appPath, 200, '{"code":0,"data":{"upgradeFlag":0}}', 200)
        const a = events(), b = events()
        MessageDialogMgr.checkAppUpdate(a)
        MessageDialogMgr.checkAppUpdate(b)
        tryVerify(function () { return a.log.length === 1 }, 5000)
        compare(b.log, [])
        compare(server.requestsTo(appPath).length, 1)
    }

    // ---- start-up ----

    function test_startupInstallsKeptInstaller_data() {
        return [
            { tag: "auto install on", auto: true, installs: 1 },
            { tag: "auto install off", auto: false, installs: 0 },
        ]
    }
    function test_startupInstallsKeptInstaller(data) {
        ConfigMgr.setValue("auto_install", data.auto)
        ConfigMgr.setValue("auto_install_path", "/kept/velmora.deb")
        MessageDialogMgr.startupAppUpdateCheck()
        settle()
        compare(SystemBridge.installCalls.length, data.installs)
        compare(server.requestsTo(appPath).length, 0)
        if (data.auto) {
            compare(MessageDialogMgr.appUpdateStat, 0)
            verify(!MessageDialogMgr.appUpdateResolved)
            compare(ConfigMgr.getValue("auto_install_path"), "")
        }
        // A manual check never installs a kept installer.
        ConfigMgr.setValue("auto_install_path", "/kept/velmora.deb")
        MessageDialogMgr.appInstalling = false
        SystemBridge.reset()
        const o = events()
        MessageDialogMgr.checkAppUpdate(o)
        tryVerify(function () { return o.log.length === 1 }, 5000)
        compare(SystemBridge.installCalls, [])
    }

    SignalSpy { id: installFailures; target: MessageDialogMgr; signalName: "appInstallFailed" }

    // An installer refused or failed after "Update Now" in the start-up prompt
    // is reported, and the start-up check then counts as ended: the firmware
    // check follows as it does after "later".
    function test_promptInstallFailureEndsStartupCheck_data() {
        return [
            { tag: "signature refused", accept: false, start: true },
            { tag: "installer not started", accept: true, start: false },
            { tag: "installer fails later", accept: true, start: true, later: true },
        ]
    }
    function test_promptInstallFailureEndsStartupCheck(data) {
        installFailures.clear()
        answerApp({ upgradeFlag: 1, upgradeDate: { fileUrl: files.url("/pkg/velmora.deb"), version: "2.0" } })
        TestVerifier.accept = data.accept
        SystemBridge.installResult = data.start
        MessageDialogMgr.controlPageActive = true
        plugReady(r40)
        MessageDialogMgr.startupAppUpdateCheck()
        tryVerify(function () { return MessageDialogMgr.openDialogs.length === 1 }, 5000)
        current().confirm()
        if (data.later) {
            verify(MessageDialogMgr.appInstalling)
            verify(!MessageDialogMgr.appUpdateResolved, "the application is about to quit")
            compare(installFailures.count, 0)
            SystemBridge.installFailed(MessageDialogMgr.downloadedFilePath, "the administrator authorisation was refused")
        }
        compare(installFailures.count, 1)
        verify(!MessageDialogMgr.appInstalling)
        verify(MessageDialogMgr.appUpdateResolved)
        // The installer is still there to try again.
        compare(MessageDialogMgr.appUpdateStat, 3)
        tryVerify(function () { return server.requestsTo(fwPath).length === 1 }, 5000)
        verify(MessageDialogMgr.firmwareCheckedThisSession)
    }

    // A kept installer that cannot be installed at start is reported and
    // forgotten, and the check it stood in for runs: the state is the server's.
    function test_keptInstallerFailureRunsTheCheck_data() {
        return [
            { tag: "refused, no update", accept: false, start: true, flag: 0, stat: 0 },
            { tag: "not started, update", accept: true, start: false, flag: 1, stat: 3 },
            { tag: "fails later, update", accept: true, start: true, later: true, flag: 1, stat: 3 },
        ]
    }
    function test_keptInstallerFailureRunsTheCheck(data) {
        installFailures.clear()
        ConfigMgr.setValue("auto_install", true)
        ConfigMgr.setValue("auto_install_path", "/kept/velmora.deb")
        answerApp({ upgradeFlag: data.flag, upgradeDate: { fileUrl: files.url("/pkg/velmora.deb"), version: "2.0" } })
        TestVerifier.accept = data.accept
        SystemBridge.installResult = data.start
        MessageDialogMgr.startupAppUpdateCheck()
        compare(TestVerifier.checked, ["/kept/velmora.deb"])
        if (data.later) {
            compare(installFailures.count, 0)
            settle()
            compare(server.requestsTo(appPath).length, 0, "no check while the installer runs")
            SystemBridge.installFailed("/kept/velmora.deb", "apt-get failed")
        }
        compare(installFailures.count, 1)
        tryVerify(function () { return MessageDialogMgr.appUpdateResolved }, 5000)
        compare(server.requestsTo(appPath).length, 1)
        compare(MessageDialogMgr.appUpdateStat, data.stat)
        // With automatic installation on, a new download is kept for the next start.
        compare(ConfigMgr.getValue("auto_install_path"), data.stat === 3 ? MessageDialogMgr.downloadedFilePath : "")
        compare(installFailures.count, 1)
    }

    function test_startupRunsOnce() {
        const o = events()
        MessageDialogMgr.startupAppUpdateCheck()
        tryVerify(function () { return MessageDialogMgr.appUpdateResolved }, 5000)
        MessageDialogMgr.startupAppUpdateCheck()
        settle()
        compare(server.requestsTo(appPath).length, 0)
    }

    // ---- firmware ----

    function test_firmwareGate_data() {
        return [
            { tag: "page opened before the app check ended", order: ["ready", "page", "app"] },
            { tag: "device ready while the page is closed", order: ["app", "ready", "page"] },
            { tag: "device ready last", order: ["app", "page", "ready"] },
        ]
    }
    function test_firmwareGate(data) {
        for (const step of data.order) {
            compare(server.requestsTo(fwPath).length, 0, "before " + step)
            if (step === "ready") {
                plugReady(r40)
                wait(80) // past the delay
            } else if (step === "page") {
                MessageDialogMgr.controlPageActive = true
                MessageDialogMgr.checkFirmwareIfReady()
            } else {
                MessageDialogMgr.startupAppUpdateCheck()
                tryVerify(function () { return MessageDialogMgr.appUpdateResolved }, 5000)
            }
        }
        tryVerify(function () { return server.requestsTo(fwPath).length === 1 }, 5000)
        verify(MessageDialogMgr.firmwareCheckedThisSession)
        const body = JSON.parse(server.requestsTo(fwPath)[0].body)
        compare(body, { firmwareVersion: "V1.02", productPid: 17, productSn: "SN-R40", productVid: 3 })
        // Once per connection.
        MessageDialogMgr.checkFirmwareIfReady()
        settle()
        compare(server.requestsTo(fwPath).length, 0)
    }

    function test_automaticCheckRefusedWhileManualRuns() {
        server.setReply(fwPath, 200, '{"code":0,"data":{"isUpgrade":"0"}}', 300)
        MessageDialogMgr.appUpdateResolved = true
        MessageDialogMgr.controlPageActive = true
        HIDHotplugManager.plug(r40)
        verify(MessageDialogMgr.checkFirmwareUpdate({ showDialog: false }))
        MessageDialogMgr.checkFirmwareIfReady()
        verify(!MessageDialogMgr.firmwareCheckedThisSession)
        tryCompare(MessageDialogMgr, "firmwareUpdateRunning", false, 5000)
        MessageDialogMgr.checkFirmwareIfReady()
        verify(MessageDialogMgr.firmwareCheckedThisSession)
        tryVerify(function () { return server.requestsTo(fwPath).length === 2 }, 5000)
    }

    function test_firmwareAnswers_data() {
        return [
            { tag: "refused", reply: { code: 1, data: { isUpgrade: "1", newVersion: { filePath: "u" } } },
              stat: 2, log: ["onError"], flag: false },
            { tag: "no json", raw: "oops", stat: 2, log: ["onError"], flag: false },
            { tag: "server down", status: 503, stat: 2, log: ["onError"], flag: false },
            { tag: "up to date (text)", reply: { code: 0, data: { isUpgrade: "0" } }, stat: 0, log: ["onNoUpdate"],
              flag: false },
            { tag: "no data", reply: { code: 0 }, stat: 0, log: ["onNoUpdate"], flag: false },
            { tag: "no address", reply: { code: 0, data: { isUpgrade: 1, newVersion: {} } }, stat: 2,
              log: ["onError"], flag: false },
            { tag: "newer (number)", reply: { code: 0, data: { isUpgrade: 1, newVersion: { filePath: "https://f/x.bin" } } },
              stat: 3, log: [], flag: true, url: "https://f/x.bin" },
        ]
    }
    function test_firmwareAnswers(data) {
        plugReady(r40)
        HIDDeviceMgr.hasNewFirmware = !data.flag
        if (data.status)
            server.setReply(fwPath, data.status, "")
        else if (data.raw)
            server.setReply(fwPath, 200, data.raw)
        else
            server.setJson(fwPath, data.reply)
        const o = events()
        verify(MessageDialogMgr.checkFirmwareUpdate(o))
        compare(MessageDialogMgr.firmwareUpdateStat, 1)
        tryCompare(MessageDialogMgr, "firmwareUpdateRunning", false, 5000)
        compare(MessageDialogMgr.firmwareUpdateStat, data.stat)
        compare(o.log, data.log)
        if (data.tag !== "server down" && data.tag !== "refused" && data.tag !== "no json" && data.tag !== "no address")
            compare(HIDDeviceMgr.hasNewFirmware, data.flag)
        compare(MessageDialogMgr.firmwareDownloadUrl, data.url ? data.url : "")
        compare(shown(), [], "the manual check shows no prompt")
    }

    function test_firmwareWithoutDevice() {
        const o = events()
        verify(!MessageDialogMgr.checkFirmwareUpdate(o))
        compare(o.log, ["onError"])
        settle()
        compare(server.requestsTo(fwPath).length, 0)
    }

    function test_firmwarePrompt_data() {
        return [
            { tag: "K7 confirms", info: k7, confirm: true, stops: 1 },
            { tag: "R40 confirms", info: r40, confirm: true, stops: 0 },
            { tag: "later", info: r40, confirm: false, stops: 0 },
        ]
    }
    function test_firmwarePrompt(data) {
        answerFirmware("https://cdn.example/fw.bin")
        plugReady(data.info)
        MessageDialogMgr.appUpdateResolved = true
        MessageDialogMgr.controlPageActive = true
        MessageDialogMgr.checkFirmwareIfReady()
        tryVerify(function () { return MessageDialogMgr.openDialogs.length === 1 }, 5000)
        compare(shown(), ["firmware"])
        compare(current().title, data.info.name + " 有新固件可升级，是否升级设备？")
        compare(current().confirmText, "立即升级")
        // A new language keeps the device's name in the prompt.
        TranslationManager.languageChanged("en_US")
        verify(current().title.startsWith(data.info.name + " "))
        // A second positive answer queues nothing more.
        MessageDialogMgr.checkFirmwareUpdate({ showDialog: true })
        tryCompare(MessageDialogMgr, "firmwareUpdateRunning", false, 5000)
        compare(MessageDialogMgr.dialogQueue.length, 0)
        if (data.confirm)
            current().confirm()
        else
            current().cancel()
        const stops = HIDHotplugManager.calls.filter(function (c) { return c.op === "stop" })
        compare(stops.length, data.stops)
        compare(published, data.confirm ? ["https://cdn.example/fw.bin"] : [])
    }

    function test_unplugClosesFirmwarePromptOnly() {
        answerFirmware("https://cdn.example/fw.bin")
        plugReady(r40)
        MessageDialogMgr.showCustomDialogNew("app prompt", null, null, "", "", "app")
        verify(MessageDialogMgr.checkFirmwareUpdate({ showDialog: true }))
        tryVerify(function () { return MessageDialogMgr.dialogQueue.length === 1 }, 5000)
        HIDHotplugManager.unplug()
        compare(MessageDialogMgr.dialogQueue.length, 0)
        compare(shown(), ["app"])
        compare(MessageDialogMgr.firmwareUpdateStat, 0)
        compare(MessageDialogMgr.firmwareDownloadUrl, "")
        verify(!HIDDeviceMgr.hasNewFirmware)
    }

    // An answer that arrives after the device left belongs to no device.
    function test_lateAnswerAfterUnplug() {
        server.setReply(fwPath, 200, JSON.stringify({ code: 0, data: { isUpgrade: "1",
                        newVersion: { filePath: "https://cdn.example/fw.bin" } } }), 300)
        plugReady(r40)
        const o = events()
        verify(MessageDialogMgr.checkFirmwareUpdate({ showDialog: true, onError: o.onError, onNoUpdate: o.onNoUpdate }))
        HIDHotplugManager.unplug()
        tryVerify(function () { return server.requestsTo(fwPath).length === 1 }, 5000)
        wait(500)
        compare(shown(), [])
        compare(MessageDialogMgr.firmwareUpdateStat, 0)
        compare(MessageDialogMgr.firmwareDownloadUrl, "")
        compare(o.log, [])
    }
}
