import QtQuick
import MediaControls
import VEXOVelmoraHIDHotplug
import VEXOVelmoraTracker

// Devices, usage events and bus messages for the cases of this folder.
QtObject {
    id: harness

    readonly property var k7: ({ name: "VEXO Rovent K7", sn: "K7SN0001", version: "V1.02",
                                 vid: 0x3A, pid: 0x9829, dpid: 0x9829 })
    readonly property var r40: ({ name: "VEXO Dravtel R40", sn: "R40SN0001", version: "V2.01",
                                  vid: 0x3A, pid: 0x1396, dpid: 0x1396 })
    readonly property var t90: ({ name: "VEXO Dravtel T90", sn: "T90SN0001", version: "V3.00",
                                  vid: 0x3A, pid: 0x1397, dpid: 0x1397 })

    // Published bus messages as {type, data}.
    property var published: []
    property var _recorder: null

    function connect(info) {
        if (HIDDeviceMgr.deviceReady)
            disconnect()
        HIDHotplugManager.emitConnected(info, true)
        HIDHotplugManager.clearCalls()
    }

    // The device link drops the identity fields of a lost device.
    function disconnect() {
        HIDHotplugManager.emitConnected({}, false)
        HIDHotplugManager.clearCalls()
    }

    // Records the given bus message types from now on.
    function listen(types) {
        published = []
        if (_recorder === null)
            _recorder = function (type, data) { harness.published = harness.published.concat([{ type: type, data: data }]) }
        for (let i = 0; i < types.length; ++i) {
            MessageBus.unsubscribe(types[i], _recorder)
            MessageBus.subscribe(types[i], _recorder)
        }
    }

    function unlisten(types) {
        for (let i = 0; i < types.length; ++i)
            MessageBus.unsubscribe(types[i], _recorder)
    }

    function clearEvents() {
        for (;;) {
            const rows = DataTrackerManager.queryEvents(0)
            if (rows.length === 0)
                return
            DataTrackerManager.deleteByIds(rows.map(function (r) { return r.id }))
        }
    }

    // Recorded usage events, oldest first.
    function events() {
        const rows = Array.prototype.slice.call(DataTrackerManager.queryEvents(0))
        rows.sort(function (a, b) { return a.id - b.id })
        return rows
    }

    function eventsOf(eventType) {
        return events().filter(function (e) { return e.eventType === eventType })
    }

    // Device calls of one kind ("send", "get", "pri", "stop").
    function calls(op) {
        return HIDHotplugManager.calls.filter(function (c) { return c.op === op })
    }

    function sends(attID) {
        return calls("send").filter(function (c) { return c.id === attID })
    }
}
