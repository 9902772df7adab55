import QtQuick
import QtTest
import MediaControls
import VEXOVelmoraSystemBridge
import VEXOVelmoraHIDHotplug
import VelmoraTest

TestCase {
    id: tc
    name: "NetworkMgr"

    ScriptedServer { id: server }
    ScriptedServer { id: tlsServer; tls: true }
    ScriptedServer { id: strangerServer; tls: true; trustedCertificate: false }

    // One recorder per request: what reached the success, error and progress functions.
    function recorder() {
        const r = { successes: [], errors: [], progress: [] }
        r.success = function (ok, response) { r.successes.push([ok, response]) }
        r.error = function (a, b, c) { r.errors.push([a, b, c]) }
        r.onProgress = function (got, total) { r.progress.push([got, total]) }
        return r
    }

    function waitRequests(srv, n) {
        tryVerify(function () { return srv.requestCount >= n }, 5000, "requests reached the server")
    }

    function bodyOf(req) { return JSON.parse(req.body) }

    function initTestCase() {
        // Read once, when the client is first used.
        ConfigMgr.setValue("accessKey", "key-42")
        verify(server.start())
        verify(tlsServer.start())
        verify(strangerServer.start())
        NetworkMgr.base_url = server.url("")
    }

    function init() {
        server.clear()
        tlsServer.clear()
        strangerServer.clear()
        SystemBridge.reset()
        ConfigMgr.setValue("share_data", true)
    }

    function test_defaultHeaders() {
        NetworkMgr.get("/headers")
        waitRequests(server, 1)
        const h = server.requests[0].headers
        compare(h["user-agent"], "VEXOVelmora/" + ServerConfig.appVersion)
        verify(ServerConfig.appVersion.length > 0)
        compare(h["accept"], "application/json")
        compare(h["content-type"], "application/json")
        compare(h["token"], "token")
        compare(h["accesskey"], "key-42")
    }

    function test_parseUrl_data() {
        return [
            { tag: "path", input: "/vexo/pc/track", base: true },
            { tag: "http address", input: "http://elsewhere.example/x", base: false },
            { tag: "https address", input: "https://elsewhere.example/y?z=1", base: false },
        ]
    }
    function test_parseUrl(data) {
        compare(NetworkMgr.parseUrl(data.input), data.base ? server.url("") + data.input : data.input)
    }

    // A failed request reaches only its error function; a refusal in the body
    // (code not 0) or an unreadable body still reaches the success function.
    function test_dispatch_data() {
        return [
            { tag: "ok", status: 200, body: '{"code":0,"data":"x"}', success: true, code: 0 },
            { tag: "refused", status: 200, body: '{"code":7}', success: true, code: 7 },
            { tag: "no json", status: 200, body: "plain", success: true, code: undefined },
            { tag: "server error", status: 500, body: "boom", success: false },
            { tag: "not found", status: 404, body: "{}", success: false },
        ]
    }
    function test_dispatch(data) {
        server.setReply("/dispatch", data.status, data.body)
        const r = recorder()
        NetworkMgr.post("/dispatch", { a: 1 }, r.success, r.error)
        tryVerify(function () { return r.successes.length + r.errors.length > 0 })
        wait(50)
        if (data.success) {
            compare(r.successes.length, 1)
            compare(r.errors.length, 0)
            compare(r.successes[0][0], true)
            compare(r.successes[0][1].code, data.code)
            compare(r.successes[0][1].status_code, 200)
        } else {
            compare(r.successes.length, 0)
            compare(r.errors.length, 1)
            verify(typeof r.errors[0][0] === "number" && r.errors[0][0] !== 0)
            verify(r.errors[0][1].length > 0)
        }
        compare(Object.keys(NetworkMgr.callbackMap).length, 0)
    }

    // A completion function may start a new request at once.
    function test_callbackChainsRequest() {
        server.setReply("/first", 200, '{"code":0}')
        server.setReply("/second", 200, '{"code":0,"data":2}')
        let second = null
        NetworkMgr.get("/first", function () {
            NetworkMgr.get("/second", function (ok, response) { second = response.data })
        })
        tryVerify(function () { return second === 2 })
    }

    function test_serverRequests_data() {
        return [
            { tag: "application update", call: function () { NetworkMgr.checkUpdateApp() },
              path: "/vexo/pc/update/software",
              body: { clientType: "2", currentVersion: ServerConfig.appVersion, softwareName: "VEXOVelmora" } },
            { tag: "firmware update without device", call: function () { NetworkMgr.checkUpdateFirmware() },
              path: "/vexo/pc/getFirmware",
              body: { firmwareVersion: "N/A", productPid: "N/A", productSn: "N/A", productVid: "N/A" } },
            { tag: "start report", call: function () { NetworkMgr.startApp() }, path: "/vexo/pc/track",
              body: { trackId: "tid-1", softwareVersion: ServerConfig.appVersion, system: "Linux",
                      osVersion: "6.1.0-test" }, timeKey: "startTime" },
            { tag: "connection report", call: function () { NetworkMgr.connectDevice() },
              path: "/vexo/pc/save/connect",
              body: { trackId: "tid-1", productSn: "N/A", productName: "N/A" }, timeKey: "connectTime" },
        ]
    }
    function test_serverRequests(data) {
        ConfigMgr.setValue("trackId", "tid-1")
        data.call()
        waitRequests(server, 1)
        const req = server.requests[0]
        compare(req.method, "POST")
        compare(req.path, data.path)
        const body = bodyOf(req)
        for (const key in data.body)
            compare(body[key], data.body[key], key)
        const expectedKeys = Object.keys(data.body)
        if (data.timeKey) {
            verify(/^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/.test(body[data.timeKey]), body[data.timeKey])
            expectedKeys.push(data.timeKey)
        }
        compare(Object.keys(body).sort(), expectedKeys.sort())
    }

    function test_reportsGatedBySharing_data() {
        return [
            { tag: "start", call: function () { NetworkMgr.startApp() } },
            { tag: "connect", call: function () { NetworkMgr.connectDevice() } },
        ]
    }
    function test_reportsGatedBySharing(data) {
        // Stored as text after a restart; "false" must keep reports off.
        for (const off of [false, "false"]) {
            ConfigMgr.setValue("share_data", off)
            data.call()
        }
        NetworkMgr.get("/marker")
        waitRequests(server, 1)
        wait(100)
        compare(server.requests.map(function (r) { return r.path }), ["/marker"])
    }

    function test_trackId_data() {
        return [
            { tag: "placeholder, answer", stored: "trackId", reply: '{"code":0,"data":"abc"}',
              fetch: true, called: true, after: "abc" },
            { tag: "placeholder, empty data", stored: "trackId", reply: '{"code":0,"data":""}',
              fetch: true, called: false, after: "trackId" },
            { tag: "placeholder, refused", stored: "trackId", reply: '{"code":3,"data":"zzz"}',
              fetch: true, called: false, after: "trackId" },
            { tag: "placeholder, server down", stored: "trackId", status: 503, reply: "",
              fetch: true, called: false, after: "trackId" },
            { tag: "stored id", stored: "known-id", reply: '{"code":0,"data":"new"}',
              fetch: false, called: true, after: "known-id" },
        ]
    }
    function test_trackId(data) {
        ConfigMgr.setValue("share_data", false) // not gated by sharing
        ConfigMgr.setValue("trackId", data.stored)
        server.setReply("/vexo/pc/get/trackId", data.status || 200, data.reply)
        let calls = 0
        NetworkMgr.getTrackId(function () { ++calls })
        NetworkMgr.get("/marker")
        waitRequests(server, data.fetch ? 2 : 1)
        wait(100)
        compare(server.requestsTo("/vexo/pc/get/trackId").length, data.fetch ? 1 : 0)
        if (data.fetch)
            compare(server.requestsTo("/vexo/pc/get/trackId")[0].method, "GET")
        compare(calls, data.called ? 1 : 0)
        compare(ConfigMgr.getValue("trackId"), data.after)
    }

    // Positions become text keys, so a long list arrives in text order.
    function test_listOrder_data() {
        return [
            { tag: "3 records", n: 3, order: [0, 1, 2], call: "disconnectDevice", path: "/vexo/pc/save/connectTime" },
            { tag: "12 events", n: 12, order: [0, 1, 10, 11, 2, 3, 4, 5, 6, 7, 8, 9], call: "trackData",
              path: "/vexo/pc/save/operation" },
            { tag: "empty", n: 0, order: [], call: "trackData", path: "/vexo/pc/save/operation" },
        ]
    }
    function test_listOrder(data) {
        server.setReply(data.path, 200, '{"code":0}')
        const list = []
        for (let i = 0; i < data.n; ++i)
            list.push({ pos: i })
        let answered = null
        NetworkMgr[data.call](list, function (ok, response) { answered = [ok, response.code] })
        tryVerify(function () { return answered !== null })
        compare(answered, [true, 0])
        const req = server.requestsTo(data.path)
        compare(req.length, 1)
        compare(bodyOf(req[0]).map(function (e) { return e.pos }), data.order)
    }

    function test_downloadNames_data() {
        return [
            { tag: "dotted name", file: "image.new.bin", ext: ".bin" },
            { tag: "no dot", file: "firmware", ext: "" },
            { tag: "query after dot", file: "fw.bin?x=1", ext: ".bin?x=1" },
        ]
    }
    function test_downloadNames(data) {
        tlsServer.setReply("/files/" + data.file.split("?")[0], 200, "payload-" + data.tag)
        const r = recorder()
        const before = Date.now()
        const target = NetworkMgr.downloadFile(tlsServer.url("/files/" + data.file), r.success, r.onProgress, r.error)
        const name = target.substring(target.lastIndexOf("/") + 1)
        const m = /^update_install_(\d+)(.*)$/.exec(name)
        verify(m !== null, name)
        verify(Number(m[1]) >= before && Number(m[1]) <= Date.now())
        compare(m[2], data.ext)
        // A private folder of this user inside the temporary folder.
        const folder = TestFiles.dirOf(target)
        compare(TestFiles.dirOf(folder), SystemBridge.getTempDirectory())
        compare(TestFiles.mode(folder), "700")
        tryVerify(function () { return r.successes.length === 1 }, 5000)
        compare(r.errors.length, 0)
        compare(TestFiles.read(target), "payload-" + data.tag)
        verify(r.progress.length > 0)
        // Another origin than the configured server: no credentials.
        compare(tlsServer.requests[0].headers["accesskey"], undefined)
        compare(tlsServer.requests[0].headers["token"], undefined)
    }

    function test_downloadRefused_data() {
        return [
            { tag: "plain http", address: function () { return server.url("/files/a.bin") }, srv: server },
            { tag: "untrusted certificate", address: function () { return strangerServer.url("/files/a.bin") },
              srv: strangerServer },
        ]
    }
    function test_downloadRefused(data) {
        data.srv.setReply("/files/a.bin", 200, "evil")
        const r = recorder()
        const target = NetworkMgr.downloadFile(data.address(), r.success, r.onProgress, r.error)
        tryVerify(function () { return r.errors.length === 1 }, 5000)
        wait(100)
        compare(r.successes.length, 0)
        verify(!TestFiles.exists(target))
        verify(typeof r.errors[0][0] === "number")
    }

    function test_downloadWithoutTempFolder() {
        SystemBridge.tempDirectory = ""
        const r = recorder()
        ignoreWarning("NetworkMgr.downloadFile: 获取临时目录失败")
        const target = NetworkMgr.downloadFile(tlsServer.url("/files/a.bin"), r.success, r.onProgress, r.error)
        compare(target, "")
        // Called before returning, with three arguments.
        compare(r.errors.length, 1)
        compare(r.errors[0][0], false)
        compare(r.errors[0][1].error, "No temp directory available")
        compare(r.errors[0][2], "")
        wait(100)
        compare(tlsServer.requestCount, 0)
    }

    function test_pageAddresses() {
        const pages = {
            help_url: "/cn/support", help_url_en: "/support", default_url: "/downloadDetail?type=4&keyword=",
            default_url_en: "/support/download", privacy_url_zh: "/privacy-policy.html",
            privacy_url_en: "/privacy-policy_en.html", privacy_url_it: "/Velmora-IT.html",
            privacy_url_tw: "/Velmora-privacy-policy-TW.html", privacy_url_ru: "/Velmora-privacy-policy-RU.html",
            privacy_url_jp: "/Velmora-privacy-policy-JP.html", privacy_url_fr: "/Velmora-privacy-policy-FR.html",
            privacy_url_de: "/Velmora-privacy-policy-DE.html", privacy_url_es: "/Velmora-privacy-policy-ES.html"
        }
        for (const key in pages)
            verify(NetworkMgr[key].endsWith(pages[key]), key + " " + NetworkMgr[key])
        const chat = NetworkMgr.custome_url
        const query = chat.substring(chat.indexOf("?") + 1).split("&")
        compare(chat.substring(0, chat.indexOf("?")), ServerConfig.chatUrl + "/im_client/")
        compare(query[0], "web_plugin_id=3653")
        compare(query[2], "src_url=")
        compare(query[5], "language=en-us")
        verify(/^_INVITE_USER_KEY=[0-9a-f-]{36}$/.test(query[6]), query[6])
        compare(query[7], "robot_enable_robot=true")
        compare(query[17], "robot_manual_reception_strategy=[object%20Object]")
        compare(query[query.length - 1], "robot_hosting_switch_staff_type=false")
        compare(query.length, 31)
    }
}
