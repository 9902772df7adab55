import QtQuick
import QtTest
import MediaControls
import VEXOVelmoraTracker
import VEXOVelmoraHIDHotplug
import VelmoraTest

TestCase {
    id: tc
    name: "DataTrackerMgr"

    readonly property string opsPath: "/vexo/pc/save/operation"
    readonly property string connPath: "/vexo/pc/save/connectTime"

    ScriptedServer { id: server }
    SignalSpy { id: uploadedSpy; target: DataTrackerMgr; signalName: "dataUploaded" }
    SignalSpy { id: errorSpy; target: DataTrackerMgr; signalName: "errorOccurred" }

    function initTestCase() {
        verify(server.start())
        NetworkMgr.base_url = server.url("")
        ConfigMgr.setValue("trackId", "tid-7")
    }

    function init() {
        let guard = 0
        while (DataTrackerManager.countEvents() > 0 && guard++ < 100)
            DataTrackerManager.deleteByIds(DataTrackerManager.queryEvents(0).map(function (e) { return e.id }))
        compare(DataTrackerManager.countEvents(), 0)
        ConfigMgr.setValue("share_data", true)
        server.setReply(opsPath, 200, '{"code":0}')
        server.setReply(connPath, 200, '{"code":0}')
        server.clear()
        uploadedSpy.clear()
        errorSpy.clear()
    }

    // Old events straight into the store, one second apart, oldest first.
    function seed(n, source, firstSecond) {
        for (let i = 0; i < n; ++i) {
            const t = new Date(2026, 0, 1, 0, 0, (firstSecond || 0) + i)
            const value = source === "connected" ? JSON.stringify({ productSn: "S" + i, duration: i }) : "v" + i
            DataTrackerManager.storeEvent("m", "i", "t", value, Qt.formatDateTime(t, "yyyy-MM-dd hh:mm:ss"),
                                          source || "software", "SN")
        }
    }

    function settle() {
        NetworkMgr.get("/marker")
        tryVerify(function () { return server.requestsTo("/marker").length === 1 }, 5000)
        wait(100)
    }

    function test_sharingGate_data() {
        return [
            { tag: "off", share: false, stored: 0 },
            { tag: "off as stored text", share: "false", stored: 0 },
            { tag: "on", share: true, stored: 1 },
            { tag: "on as stored text", share: "true", stored: 1 },
        ]
    }
    function test_sharingGate(data) {
        ConfigMgr.setValue("share_data", data.share)
        DataTrackerMgr.storeEventNow("话筒", "XLR输入", "静音", true, "software")
        compare(DataTrackerManager.countEvents(), data.stored)
    }

    function test_recordFields_data() {
        return [
            { tag: "no device", info: null, sn: "N/A", value: 12, text: "12" },
            { tag: "device serial", info: { name: "VEXO Dravtel R40", sn: "SN-0042" }, sn: "SN-0042",
              value: false, text: "false" },
        ]
    }
    function test_recordFields(data) {
        if (data.info)
            HIDHotplugManager.plug(data.info)
        const before = Qt.formatDateTime(new Date(), "yyyy-MM-dd hh:mm:ss")
        DataTrackerMgr.storeEventNow("灯光", "背景", "模式", data.value, "hardware")
        const after = Qt.formatDateTime(new Date(), "yyyy-MM-dd hh:mm:ss")
        const rows = DataTrackerManager.queryEvents(0)
        compare(rows.length, 1)
        const e = rows[0]
        compare([e.featureModule, e.featureItem, e.eventType, e.eventValue, e.source, e.productSn],
                ["灯光", "背景", "模式", data.text, "hardware", data.sn])
        verify(/^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/.test(e.eventTime), e.eventTime)
        verify(e.eventTime >= before && e.eventTime <= after, e.eventTime)
        if (data.info)
            HIDHotplugManager.unplug()
        settle()
    }

    function test_threshold() {
        seed(48)
        DataTrackerMgr.storeEventNow("a", "b", "c", 1, "software")
        settle()
        compare(server.requestsTo(opsPath).length, 0, "49 events wait")
        DataTrackerMgr.storeEventNow("a", "b", "c", 2, "software")
        tryCompare(uploadedSpy, "count", 1, 5000)
        const sent = JSON.parse(server.requestsTo(opsPath)[0].body)
        compare(sent.length, 50)
        for (const e of sent) {
            compare(Object.keys(e).sort(), ["eventTime", "eventType", "eventValue", "featureItem",
                                            "featureModule", "id", "productSn", "source", "trackId"])
            compare(e.trackId, "tid-7")
        }
        compare(server.requestsTo(connPath).length, 0)
        compare(uploadedSpy.signalArguments[0][0], 50)
        compare(uploadedSpy.signalArguments[0][1], true)
        compare(DataTrackerManager.countEvents(), 0)
    }

    // A backlog drains 50 at a time, newest first; the rest waits.
    function test_backlogDrains() {
        seed(120)
        DataTrackerMgr.storeEventNow("new", "new", "new", "newest", "software")
        tryCompare(uploadedSpy, "count", 2, 5000)
        settle()
        const batches = server.requestsTo(opsPath).map(function (r) { return JSON.parse(r.body) })
        compare(batches.length, 2)
        compare(batches[0].length, 50)
        compare(batches[1].length, 50)
        verify(batches[0].some(function (e) { return e.eventValue === "newest" }))
        // The first batch holds the newest old events (v71..v119), the second the next 50.
        const second = batches[1].map(function (e) { return Number(e.eventValue.substring(1)) })
        compare(Math.max.apply(null, second), 70)
        compare(Math.min.apply(null, second), 21)
        compare(DataTrackerManager.countEvents(), 21)
        const left = DataTrackerManager.queryEvents(0).map(function (e) { return e.eventValue })
        verify(left.indexOf("v20") >= 0 && left.indexOf("v0") >= 0)
    }

    function test_failedUpload_data() {
        return [
            { tag: "refused", status: 200, body: '{"code":500,"msg":"no"}', signals: true },
            { tag: "server error", status: 502, body: "bad gateway", signals: false },
        ]
    }
    function test_failedUpload(data) {
        server.setReply(opsPath, data.status, data.body)
        seed(49)
        DataTrackerMgr.storeEventNow("a", "b", "c", 1, "software")
        tryVerify(function () { return server.requestsTo(opsPath).length === 1 }, 5000)
        settle()
        compare(DataTrackerManager.countEvents(), 50, "nothing deleted")
        compare(uploadedSpy.count, data.signals ? 1 : 0)
        compare(errorSpy.count, data.signals ? 1 : 0)
        if (data.signals) {
            compare(uploadedSpy.signalArguments[0][1], false)
            verify(errorSpy.signalArguments[0][0].startsWith("Failed to upload tracking data: "))
            verify(errorSpy.signalArguments[0][0].indexOf('"code":500') > 0)
        }
    }

    // Connection records go to their own address; the batch is decided by the
    // event upload alone, even when that array is empty.
    function test_connectionRecords_data() {
        return [
            { tag: "connection upload answered", connStatus: 200 },
            { tag: "connection upload failed", connStatus: 500 },
        ]
    }
    function test_connectionRecords(data) {
        server.setReply(connPath, data.connStatus, '{"code":0}')
        seed(49, "connected")
        DataTrackerMgr.storeEvent("", "", "", JSON.stringify({ productSn: "last", duration: 99 }),
                                  "2026-02-01 00:00:00", "connected", "SN")
        tryCompare(uploadedSpy, "count", 1, 5000)
        settle()
        const records = JSON.parse(server.requestsTo(connPath)[0].body)
        compare(records.length, 50)
        compare(Object.keys(records[0]).sort(), ["duration", "productSn"])
        verify(records.some(function (r) { return r.productSn === "last" && r.duration === 99 }))
        compare(JSON.parse(server.requestsTo(opsPath)[0].body), [])
        compare(DataTrackerManager.countEvents(), 0)
    }

    // A record that cannot be read does not stop the batch.
    function test_unreadableConnectionRecord() {
        seed(49)
        DataTrackerMgr.storeEvent("", "", "", "{broken", "2026-02-01 00:00:00", "connected", "SN")
        tryCompare(uploadedSpy, "count", 1, 5000)
        compare(server.requestsTo(connPath).length, 0)
        compare(JSON.parse(server.requestsTo(opsPath)[0].body).length, 49)
        compare(DataTrackerManager.countEvents(), 0)
    }
}
