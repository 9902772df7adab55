pragma Singleton
import QtQuick
import VEXOVelmoraNetwork
import VEXOVelmoraUpdateSupport
import VEXOVelmoraSystemBridge

// The interface's client of the update and statistics server, and the
// addresses of the web pages it opens.
Item {
    id: root

    property string base_url: ServerConfig.serverUrl
    readonly property string help_url: ServerConfig.webUrl + "/cn/support"
    readonly property string help_url_en: ServerConfig.webUrl + "/support"
    readonly property string default_url: ServerConfig.webCnUrl + "/downloadDetail?type=4&keyword="
    readonly property string default_url_en: ServerConfig.webUrl + "/support/download"
    readonly property string privacy_url_zh: ServerConfig.releaseUrl + "/privacy-policy.html"
    readonly property string privacy_url_en: ServerConfig.releaseUrl + "/privacy-policy_en.html"
    readonly property string privacy_url_it: ServerConfig.releaseUrl + "/Velmora-IT.html"
    readonly property string privacy_url_tw: ServerConfig.releaseUrl + "/Velmora-privacy-policy-TW.html"
    readonly property string privacy_url_ru: ServerConfig.releaseUrl + "/Velmora-privacy-policy-RU.html"
    readonly property string privacy_url_jp: ServerConfig.releaseUrl + "/Velmora-privacy-policy-JP.html"
    readonly property string privacy_url_fr: ServerConfig.releaseUrl + "/Velmora-privacy-policy-FR.html"
    readonly property string privacy_url_de: ServerConfig.releaseUrl + "/Velmora-privacy-policy-DE.html"
    readonly property string privacy_url_es: ServerConfig.releaseUrl + "/Velmora-privacy-policy-ES.html"
    readonly property string custome_url: ServerConfig.chatUrl + "/im_client/?" + _chatQuery()

    readonly property bool isOnline: NetworkManager.isOnline
    readonly property string appVersion: ServerConfig.appVersion

    // request id -> { success, error, progress }
    property var callbackMap: ({})

    signal requestProgress(int requestId, real bytesReceived, real bytesTotal)
    signal uploadProgress(int requestId, real bytesSent, real bytesTotal)
    signal fileUploaded(int requestId, string response)
    signal fileDownloaded(int requestId, string filePath)

    function _chatQuery() {
        const site = encodeURIComponent(ServerConfig.webUrl)
        const pairs = [
            ["web_plugin_id", "3653"], ["cur_title", encodeURIComponent(ServerConfig.webTitle)],
            ["src_url", ""], ["cur_url", site], ["pre_url", site], ["language", "en-us"],
            ["_INVITE_USER_KEY", ServerConfig.chatInviteKey],
            ["robot_enable_robot", "true"], ["robot_hosting_to_agent_key", ""],
            ["robot_reception_strategy", "all_day"], ["robot_enable_invite", "false"],
            ["robot_black_address_enable", "false"], ["robot_scene_id", "5945"],
            ["robot_hosting_show_robot", "false"], ["robot_auto_translate", "false"],
            ["robot_hosting_to_agent_enable", "false"], ["robot_hosting_threshold", ""],
            ["robot_manual_reception_strategy", "[object%20Object]"], ["robot_enable_agent", "true"],
            ["robot_auto_translate_mode", "user"], ["robot_hosting_scene_id", ""],
            ["robot_hosting_enable", "false"], ["robot_robot_work_time", "0"],
            ["robot_black_address_info", ""], ["robot_final_robot_id", "247"],
            ["robot_black_address_ids", ""], ["robot_hosting_udesk_robot_id", ""],
            ["robot_hosting_agent_to_robot", "false"], ["robot_udesk_robot_id", "247"],
            ["robot_show_robot_times", "0"], ["robot_hosting_switch_staff_type", "false"]
        ]
        return pairs.map(function (p) { return p[0] + "=" + p[1] }).join("&")
    }

    // Settings come back as text after a restart ("false" must stay false).
    function _isOn(value) {
        return value === true || value === "true" || value === 1 || value === "1"
    }

    function _now() {
        return Qt.formatDateTime(new Date(), "yyyy-MM-dd HH:mm:ss")
    }

    // ---- completion callbacks run on the next turn of the event loop ----
    property var _pendingCalls: []

    function _defer(fn, args) {
        _pendingCalls.push({ fn: fn, args: args })
        if (!_deferTimer.running)
            _deferTimer.start()
    }

    Timer {
        id: _deferTimer
        interval: 0
        repeat: false
        onTriggered: {
            const calls = root._pendingCalls
            root._pendingCalls = []
            for (let i = 0; i < calls.length; ++i) {
                try {
                    calls[i].fn.apply(null, calls[i].args)
                } catch (e) {
                    console.error("NetworkMgr callback error:", e)
                }
            }
        }
    }

    function _register(id, success, error, progress) {
        const entry = {}
        if (typeof success === "function") entry.success = success
        if (typeof error === "function") entry.error = error
        if (typeof progress === "function") entry.progress = progress
        callbackMap[id] = entry
    }

    Connections {
        target: NetworkManager
        function onRequestCompleted(requestId, success, response) {
            const entry = root.callbackMap[requestId]
            if (entry === undefined)
                return
            delete root.callbackMap[requestId]
            if (entry.success)
                root._defer(entry.success, [success, response])
        }
        function onRequestError(requestId, errorCode, errorString) {
            const entry = root.callbackMap[requestId]
            if (entry === undefined)
                return
            delete root.callbackMap[requestId]
            if (entry.error)
                root._defer(entry.error, [errorCode, errorString])
        }
        function onDownloadProgress(requestId, bytesReceived, bytesTotal) {
            const entry = root.callbackMap[requestId]
            if (entry !== undefined && entry.progress)
                entry.progress(bytesReceived, bytesTotal)
        }
        function onRequestProgress(requestId, bytesReceived, bytesTotal) {
            root.requestProgress(requestId, bytesReceived, bytesTotal)
        }
        function onUploadProgress(requestId, bytesSent, bytesTotal) {
            root.uploadProgress(requestId, bytesSent, bytesTotal)
        }
        function onFileUploaded(requestId, response) { root.fileUploaded(requestId, response) }
        function onFileDownloaded(requestId, filePath) { root.fileDownloaded(requestId, filePath) }
    }

    // The access key and token go only to this server's origin.
    onBase_urlChanged: NetworkManager.setServerUrl(base_url)

    Component.onCompleted: {
        NetworkManager.setServerUrl(base_url)
        const accessKey = ConfigMgr.getValue("accessKey")
        NetworkManager.setDefaultHeaders({
            "User-Agent": "VEXOVelmora/" + appVersion,
            "Accept": "application/json",
            "Content-Type": "application/json",
            "token": "token",
            "accessKey": accessKey === undefined || accessKey === null ? "" : String(accessKey)
        })
        NetworkManager.setTimeout(10000)
        NetworkManager.setRetryCount(3)
    }

    // ---- plain requests ----
    function parseUrl(url) {
        const text = url === undefined || url === null ? "" : String(url)
        return text.startsWith("http") ? text : base_url + text
    }

    function get(path, success, error) {
        _register(NetworkManager.get(parseUrl(path), {}), success, error)
    }

    function post(path, body, success, error) {
        _register(NetworkManager.post(parseUrl(path), body ? body : {}, {}), success, error)
    }

    // The engine takes a map keyed by position and sends its values in the
    // text order of the keys.
    function postDataList(path, list, success, error) {
        const map = {}
        const items = list ? list : []
        for (let i = 0; i < items.length; ++i)
            map[String(i)] = items[i]
        _register(NetworkManager.postDataList(parseUrl(path), map, {}), success, error)
    }

    function setDefaultHeaders(headers) { NetworkManager.setDefaultHeaders(headers ? headers : {}) }
    function setTimeout(ms) { NetworkManager.setTimeout(ms === undefined ? 30000 : ms) }
    function setRetryCount(count) { NetworkManager.setRetryCount(count === undefined ? 3 : count) }

    // ---- downloads into the private temporary folder ----
    function downloadFile(address, success, progress, error) {
        const base = SystemBridge.getTempDirectory()
        let folder = base ? UpdateFiles.privateFolder(base) : ""
        if (!folder) {
            console.warn("NetworkMgr.downloadFile: 获取临时目录失败")
            if (typeof error === "function")
                error(false, { "error": "No temp directory available" }, "")
            return ""
        }
        const sep = folder.indexOf("\\") >= 0 ? "\\" : "/"
        if (!folder.endsWith(sep))
            folder += sep
        const text = address === undefined || address === null ? "" : String(address)
        const segments = text.split("/")
        const last = segments[segments.length - 1]
        const dot = last.lastIndexOf(".")
        const extension = dot >= 0 ? last.substring(dot) : ""
        const target = folder + "update_install_" + Date.now() + extension
        const url = parseUrl(text)
        if (!url.toLowerCase().startsWith("https://")) {
            console.warn("NetworkMgr.downloadFile: 拒绝非HTTPS下载地址:", url)
            if (typeof error === "function")
                _defer(error, [301, "Download refused: not an HTTPS address"])
            return target
        }
        _register(NetworkManager.downloadFile(url, target, {}), success, error, progress)
        return target
    }

    // ---- server requests ----
    function getTrackId(callback) {
        const stored = ConfigMgr.getValue("trackId")
        if (stored !== undefined && stored !== null && stored !== "" && stored !== "trackId") {
            if (typeof callback === "function")
                callback(stored)
            return
        }
        get("/vexo/pc/get/trackId", function (success, response) {
            if (response && response.code === 0 && response.data !== undefined && response.data !== null
                    && String(response.data) !== "") {
                ConfigMgr.setValue("trackId", String(response.data))
                if (typeof callback === "function")
                    callback(String(response.data))
            }
        }, function (errorCode, errorString) {
            console.log("get trackId error:", errorCode, errorString)
        })
    }

    function checkUpdateApp(success, error) {
        post("/vexo/pc/update/software", {
            "clientType": "2",
            "currentVersion": appVersion,
            "softwareName": "VEXOVelmora"
        }, success, error)
    }

    function checkUpdateFirmware(success, error) {
        post("/vexo/pc/getFirmware", {
            "firmwareVersion": HIDDeviceMgr.getDeviceVersion(),
            "productPid": HIDDeviceMgr.getDevicePID(),
            "productSn": HIDDeviceMgr.getDeviceSN(),
            "productVid": HIDDeviceMgr.getDeviceVID()
        }, success, error)
    }

    function _logResult(label) {
        return [function (success, response) {
            console.log(label, success, JSON.stringify(response))
        }, function (errorCode, errorString) {
            console.log(label, false, errorCode, errorString)
        }]
    }

    function startApp() {
        if (!_isOn(ConfigMgr.getValue("share_data")))
            return
        const info = SystemBridge.getSystemInfo()
        const log = _logResult("startApp")
        post("/vexo/pc/track", {
            "trackId": ConfigMgr.getValue("trackId"),
            "startTime": _now(),
            "softwareVersion": appVersion,
            "system": info ? info.platform : "",
            "osVersion": info ? info.kernelVersion : ""
        }, log[0], log[1])
    }

    function connectDevice() {
        if (!_isOn(ConfigMgr.getValue("share_data")))
            return
        const log = _logResult("connectDevice")
        post("/vexo/pc/save/connect", {
            "trackId": ConfigMgr.getValue("trackId"),
            "connectTime": _now(),
            "productSn": HIDDeviceMgr.deviceSN,
            "productName": HIDDeviceMgr.deviceName
        }, log[0], log[1])
    }

    function disconnectDevice(list, callback) {
        postDataList("/vexo/pc/save/connectTime", list, function (success, response) {
            console.log("disconnectDevice", success, JSON.stringify(response))
            if (typeof callback === "function")
                callback(success, response)
        })
    }

    function trackData(list, callback) {
        postDataList("/vexo/pc/save/operation", list, function (success, response) {
            console.log("trackData", success, JSON.stringify(response))
            if (typeof callback === "function")
                callback(success, response)
        })
    }
}
