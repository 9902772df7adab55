pragma Singleton
import QtQuick
import VEXOVelmoraSystemBridge
import VEXOVelmoraTranslation
import VEXOVelmoraUpdateSupport

// Application and firmware update checks, and the queue of prompts shown on
// the main window one at a time.
Item {
    id: root

    // 0 up to date / not checked, 1 checking, 2 failed, 3 downloaded, 4 downloading
    property int appUpdateStat: 0
    // 0 up to date / failed, 1 checking, 3 newer firmware available
    property int firmwareUpdateStat: 0
    property string newVersionInfo: ""
    property string downloadedFilePath: ""
    property bool appUpdateRunning: false
    property bool appUpdateResolved: false
    property bool appUpdateCheckStarted: false
    property bool appInstalling: false
    property bool firmwareCheckedThisSession: false
    property bool controlPageActive: false
    property bool firmwareUpdateRunning: false
    property string firmwareDownloadUrl: ""
    property var parentWindow: null
    // A control of the window (in its coordinates) that prompts leave free.
    property rect promptAvoid: Qt.rect(0, 0, 0, 0)

    property var openDialogs: []
    property var dialogQueue: []
    property bool dialogShowing: false

    // Time the device gets to report its version before the firmware check.
    property int firmwareCheckDelay: 1500

    // Answers to a firmware query of an earlier connection are ignored.
    property int _firmwareGeneration: 0

    // A hand-off was refused (signature, installer not started) or the
    // installer took the package but did not install it.
    signal appInstallFailed(string reason)

    // Run once when the hand-off under way fails: the check that started it
    // goes on, since the application is not quitting after all.
    property var _afterInstallFailure: null

    Timer {
        id: firmwareTimer
        interval: root.firmwareCheckDelay
        repeat: false
        onTriggered: root.checkFirmwareIfReady()
    }

    Connections {
        target: HIDDeviceMgr
        function onDeviceReadyChanged() {
            if (HIDDeviceMgr.deviceReady) {
                firmwareTimer.restart()
            } else {
                root._firmwareGeneration++
                root.firmwareCheckedThisSession = false
                root.firmwareUpdateStat = 0
                root.firmwareUpdateRunning = false
                root.firmwareDownloadUrl = ""
                root.closeDialogsByKind("firmware")
            }
        }
    }

    Connections {
        target: SystemBridge
        ignoreUnknownSignals: true
        function onInstallFailed(filePath, reason) {
            console.warn("安装失败:", filePath, reason)
            root.appInstalling = false
            root._installFailed(reason)
        }
    }

    Connections {
        target: TranslationManager
        function onLanguageChanged(languageCode) {
            for (const entry of root.openDialogs) {
                if (typeof entry.req.msg === "function")
                    entry.dialog.title = root._text(entry.req.msg, "")
                entry.dialog.confirmText = root._text(entry.req.confirmText, qsTr("立即升级"))
                entry.dialog.cancelText = root._text(entry.req.cancelText, qsTr("取消"))
            }
        }
    }

    function _isOn(value) {
        return value === true || value === "true" || value === 1 || value === "1"
    }

    function _call(options, name) {
        if (options && typeof options[name] === "function")
            options[name]()
    }

    function setParent(window) {
        parentWindow = window
    }

    // ---- application update ----

    function startupAppUpdateCheck() {
        if (appUpdateCheckStarted)
            return
        appUpdateCheckStarted = true
        const ended = function () {
            root.appUpdateResolved = true
            root.checkFirmwareIfReady()
        }
        checkAppUpdate({ showDialog: true, consumePendingInstall: true,
                         onNoUpdate: ended, onError: ended, onCancelled: ended })
    }

    function checkAppUpdate(options) {
        const o = options ? options : {}
        const showDialog = o.showDialog === undefined ? true : !!o.showDialog
        if (appUpdateRunning)
            return
        appUpdateRunning = true

        if (appUpdateStat === 3 && downloadedFilePath !== "") {
            if (_isOn(ConfigMgr.getValue("auto_install"))) {
                ConfigMgr.setValue("auto_install_path", downloadedFilePath)
                appUpdateRunning = false
                _call(o, "onCancelled")
            } else if (showDialog) {
                _queueAppPrompt(downloadedFilePath, o)
            } else {
                appUpdateRunning = false
            }
            return
        }

        appUpdateStat = 1
        const kept = ConfigMgr.getValue("auto_install_path")
        if (o.consumePendingInstall === true && _isOn(ConfigMgr.getValue("auto_install"))
                && kept !== undefined && kept !== null && String(kept) !== "") {
            appUpdateRunning = false
            appUpdateStat = 0
            // A kept installer that fails is forgotten; the check it stood for runs now.
            const rest = Object.assign({}, o, { consumePendingInstall: false })
            installAppPackage(String(kept), function () { root.checkAppUpdate(rest) })
            return
        }

        NetworkMgr.checkUpdateApp(function (success, response) {
            const data = response ? response.data : undefined
            if (response && response.code === 0 && data && Number(data.upgradeFlag) === 1) {
                const info = data.upgradeDate ? data.upgradeDate : {}
                if (!info.fileUrl) {
                    root.appUpdateStat = 2
                    root.appUpdateRunning = false
                    root._call(o, "onError")
                    return
                }
                root.newVersionInfo = info.version ? String(info.version) : ""
                root._downloadInstaller(String(info.fileUrl), o, showDialog)
            } else {
                root.appUpdateStat = 0
                root.appUpdateRunning = false
                root._call(o, "onNoUpdate")
            }
        }, function (errorCode, errorString) {
            root.appUpdateStat = 2
            root.appUpdateRunning = false
            root._call(o, "onError")
        })
    }

    function _downloadInstaller(url, o, showDialog) {
        appUpdateStat = 4
        _call(o, "onDownloading")
        let target = ""
        target = NetworkMgr.downloadFile(url, function (success, response) {
            root.appUpdateStat = 3
            root.downloadedFilePath = target
            root._call(o, "onDownloaded")
            if (root._isOn(ConfigMgr.getValue("auto_install"))) {
                ConfigMgr.setValue("auto_install_path", target)
                root.appUpdateRunning = false
                root._call(o, "onCancelled")
            } else if (!showDialog) {
                root.appUpdateRunning = false
                root._call(o, "onCancelled")
            } else {
                root._queueAppPrompt(target, o)
            }
        }, null, function (errorCode, errorString) {
            root.appUpdateStat = 2
            root.appUpdateRunning = false
            console.warn("升级包下载网络错误:", errorCode, errorString)
            root._call(o, "onError")
        })
    }

    function _queueAppPrompt(path, o) {
        showCustomDialogNew(function () { return qsTr("有新版本可升级，是否重启并升级软件？") },
                            function () {
                                root.appUpdateRunning = false
                                root.installAppPackage(path, function () { root._call(o, "onError") })
                            },
                            function () {
                                console.log("用户选择稍后安装")
                                root.appUpdateRunning = false
                                root._call(o, "onCancelled")
                            }, undefined, undefined, "app",
                            function () {
                                // Closed without an answer: the check is over all the same.
                                root.appUpdateRunning = false
                            })
    }

    // afterFailure (internal): run when this hand-off is refused or the
    // installer fails later.
    function installAppPackage(path, afterFailure) {
        if (appInstalling)
            return false
        appInstalling = true
        _afterInstallFailure = typeof afterFailure === "function" ? afterFailure : null
        ConfigMgr.setValue("auto_install_path", "")
        const file = path === undefined || path === null ? "" : String(path)
        if (!UpdateFiles.verifyInstaller(file)) {
            appInstalling = false
            _installFailed("signature")
            return false
        }
        const started = SystemBridge.installFile(file)
        if (!started) {
            appInstalling = false
            _installFailed("not started")
        }
        return started
    }

    function _installFailed(reason) {
        const next = _afterInstallFailure
        _afterInstallFailure = null
        appInstallFailed(reason)
        if (next)
            next()
    }

    // ---- firmware update ----

    function checkFirmwareIfReady() {
        if (!appUpdateResolved || !controlPageActive || firmwareCheckedThisSession || !HIDDeviceMgr.deviceReady)
            return
        if (checkFirmwareUpdate({ showDialog: true }))
            firmwareCheckedThisSession = true
    }

    function checkFirmwareUpdate(options) {
        const o = options ? options : {}
        const showDialog = o.showDialog === true
        if (firmwareUpdateRunning)
            return false
        if (!HIDDeviceMgr.deviceReady) {
            _call(o, "onError")
            return false
        }
        firmwareUpdateRunning = true
        firmwareUpdateStat = 1
        const generation = _firmwareGeneration
        NetworkMgr.checkUpdateFirmware(function (success, response) {
            if (generation !== root._firmwareGeneration)
                return
            if (!success || !response || response.code !== 0) {
                root._firmwareEnded(2)
                root._call(o, "onError")
                return
            }
            const data = response.data
            if (!data || String(data.isUpgrade) !== "1") {
                HIDDeviceMgr.hasNewFirmware = false
                root._firmwareEnded(0)
                root._call(o, "onNoUpdate")
                return
            }
            const url = data.newVersion ? data.newVersion.filePath : undefined
            if (!url) {
                root._firmwareEnded(2)
                root._call(o, "onError")
                return
            }
            HIDDeviceMgr.hasNewFirmware = true
            root.firmwareDownloadUrl = String(url)
            root._firmwareEnded(3)
            if (showDialog)
                root._queueFirmwarePrompt(String(url), HIDDeviceMgr.deviceName)
        }, function (errorCode, errorString) {
            if (generation !== root._firmwareGeneration)
                return
            root._firmwareEnded(2)
            root._call(o, "onError")
        })
        return true
    }

    function _firmwareEnded(stat) {
        firmwareUpdateStat = stat
        firmwareUpdateRunning = false
    }

    function _queueFirmwarePrompt(url, deviceName) {
        showCustomDialogNew(function () {
            const text = qsTr("VEXO Rovent K7 有新固件可升级，是否升级设备？")
            return deviceName ? text.replace("VEXO Rovent K7", deviceName) : text
        }, function () {
            HIDDeviceMgr.stopAndDisconnectDevice()
            MessageBus.publishUpdateFirmware(url)
        }, function () {
            console.log("用户选择稍后固件升级")
        }, undefined, undefined, "firmware")
    }

    // ---- dialog queue ----

    // A request that ends without the user's choice (closed by kind or all,
    // or never shown) runs its internal dismissed function.
    function _dismiss(req) {
        if (typeof req.dismissed === "function")
            req.dismissed()
    }

    function _text(value, fallback) {
        const text = typeof value === "function" ? value() : value
        return text === undefined || text === null || String(text) === "" ? fallback : String(text)
    }

    // dismissed (internal): run when the request ends without the user's choice.
    function showCustomDialogNew(msg, success, error, confirmText, cancelText, kind, dismissed) {
        const k = kind ? String(kind) : "generic"
        if (k === "firmware" && (dialogQueue.some(function (r) { return r.kind === k })
                                 || openDialogs.some(function (e) { return e.kind === k }))) {
            console.log("[Dialog] 已有固件弹窗，跳过重复入队")
            return null
        }
        const req = { msg: msg, success: success, error: error, confirmText: confirmText,
                      cancelText: cancelText, kind: k, dismissed: dismissed }
        dialogQueue = dialogQueue.concat([req])
        const shown = _showNext()
        return shown !== null && shown.req === req ? shown.dialog : null
    }

    function _showNext() {
        if (dialogShowing || dialogQueue.length === 0)
            return null
        const req = dialogQueue[0]
        dialogQueue = dialogQueue.slice(1)
        dialogShowing = true

        const component = Qt.createComponent("MessageDialog.qml")
        if (component.status !== Component.Ready) {
            console.log("Failed to load MessageDialog component:", component.errorString())
            dialogShowing = false
            _dismiss(req)
            return null
        }
        const host = parentWindow ? (parentWindow.contentItem ? parentWindow.contentItem : parentWindow) : null
        const dialog = host ? component.createObject(host) : null
        if (!dialog) {
            console.log("Failed to create dialog object")
            dialogShowing = false
            _dismiss(req)
            return null
        }
        dialog.avoid = Qt.binding(function () { return root.promptAvoid })
        dialog.title = _text(req.msg, "")
        dialog.confirmText = _text(req.confirmText, qsTr("立即升级"))
        dialog.cancelText = _text(req.cancelText, qsTr("取消"))
        if (typeof req.success === "function")
            dialog.confirmed.connect(req.success)
        if (typeof req.error === "function")
            dialog.cancelled.connect(req.error)
        const entry = { dialog: dialog, kind: req.kind, req: req }
        openDialogs = openDialogs.concat([entry])
        let answered = false
        dialog.confirmed.connect(function () { answered = true })
        dialog.cancelled.connect(function () { answered = true })
        dialog.closed.connect(function () {
            root.openDialogs = root.openDialogs.filter(function (e) { return e !== entry })
            root.dialogShowing = root.openDialogs.length > 0
            if (!answered)
                root._dismiss(req)
            try {
                dialog.destroy()
            } catch (e) {
                // already going away with its window
            }
            root._showNext()
        })
        dialog.open()
        return entry
    }

    function closeDialogsByKind(kind) {
        const dropped = dialogQueue.filter(function (r) { return r.kind === kind })
        dialogQueue = dialogQueue.filter(function (r) { return r.kind !== kind })
        for (const req of dropped)
            _dismiss(req)
        const shown = openDialogs.filter(function (e) { return e.kind === kind })
        for (const entry of shown)
            entry.dialog.close()
    }

    function closeAllDialogs() {
        const dropped = dialogQueue
        dialogQueue = []
        for (const req of dropped)
            _dismiss(req)
        const shown = openDialogs
        for (const entry of shown)
            entry.dialog.close()
        openDialogs = []
        dialogShowing = false
    }
}
