pragma Singleton
import QtQuick
import VEXOVelmoraTracker

// Records usage events while the user allows usage sharing and uploads them
// to the server in batches of 50.
Item {
    id: root

    readonly property int batchSize: 50

    signal errorOccurred(string error)
    signal dataUploaded(int count, bool success, string response)

    Connections {
        target: DataTrackerManager
        function onErrorOccurred(error) { root.errorOccurred(error) }
    }

    function _isOn(value) {
        return value === true || value === "true" || value === 1 || value === "1"
    }

    function _text(value) {
        return value === undefined || value === null ? "" : String(value)
    }

    function storeEventNow(featureModule, featureItem, eventType, eventValue, source) {
        if (!_isOn(ConfigMgr.getValue("share_data")))
            return
        const productSn = HIDDeviceMgr.deviceSN
        const eventTime = Qt.formatDateTime(new Date(), "yyyy-MM-dd hh:mm:ss")
        storeEvent(_text(featureModule), _text(featureItem), _text(eventType), _text(eventValue),
                   eventTime, _text(source), productSn ? productSn : "N/A")
    }

    function storeEvent(featureModule, featureItem, eventType, eventValue, eventTime, source, productSn) {
        DataTrackerManager.storeEvent(featureModule, featureItem, eventType, eventValue, eventTime,
                                      source, productSn)
        uploadPendingData()
    }

    function uploadPendingData() {
        const count = DataTrackerManager.countEvents()
        console.log("Checking for data to upload, current count:", count)
        if (count >= batchSize) {
            console.log("Uploading batch of 50 records")
            uploadDataBatch()
        }
    }

    function uploadDataBatch() {
        const fetched = DataTrackerManager.queryEvents(0)
        if (!fetched || fetched.length === 0) {
            console.log("No events to upload")
            return
        }
        const events = fetched.slice(0, batchSize)
        const ids = events.map(function (e) { return e.id })
        const trackId = ConfigMgr.getValue("trackId")
        const connections = []
        const items = []
        for (let i = 0; i < events.length; ++i) {
            const e = events[i]
            if (e.source === "connected") {
                try {
                    connections.push(JSON.parse(e.eventValue))
                } catch (err) {
                    console.warn("Unreadable connection record", e.id, err)
                }
            } else {
                const copy = {}
                for (const key in e)
                    copy[key] = e[key]
                copy.trackId = trackId
                items.push(copy)
            }
        }
        if (connections.length > 0) {
            NetworkMgr.disconnectDevice(connections, function (success, response) {
                console.log("Upload result:", success, JSON.stringify(response))
            })
        }
        NetworkMgr.trackData(items, function (success, response) {
            const text = JSON.stringify(response)
            if (success && response && response.code === 0) {
                console.log("Upload successful, deleting", ids.length)
                DataTrackerManager.deleteByIds(ids)
                root.dataUploaded(ids.length, true, text)
                root.uploadPendingData()
            } else {
                console.log("Upload failed, keeping local records")
                root.dataUploaded(ids.length, false, text)
                root.errorOccurred("Failed to upload tracking data: " + text)
            }
        })
    }

    function queryEvents(offset) { return DataTrackerManager.queryEvents(offset === undefined ? 0 : offset) }
    function countEvents() { return DataTrackerManager.countEvents() }
    function deleteByIds(ids) { DataTrackerManager.deleteByIds(ids ? ids : []) }

    Component.onDestruction: {
        const count = DataTrackerManager.countEvents()
        if (count > 0) {
            console.log("App shutting down, uploading", count, "remaining events")
            uploadPendingData()
        }
    }
}
