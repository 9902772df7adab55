.pragma library

// Channel records of the mixer, built from the system bridge's running-application entries.

var _fields = ["name", "iconFilePath", "bundleIdentifier", "processIdentifier", "isInput"]

// The record of one entry: its fields in this order, missing ones left out, streamID 0.
function fromEntry(entry) {
    var record = {}
    for (var i = 0; i < _fields.length; ++i) {
        var v = entry ? entry[_fields[i]] : undefined
        if (v !== undefined && v !== null)
            record[_fields[i]] = v
    }
    record.streamID = 0
    return record
}

function fromEntries(entries) {
    var out = []
    var n = entries ? entries.length : 0
    for (var i = 0; i < n; ++i)
        out.push(fromEntry(entries[i]))
    return out
}

// Bundle identifier of a stored channel text, or undefined when it cannot be read.
function bundleIdOf(text) {
    try {
        var r = JSON.parse(text)
        return r ? r.bundleIdentifier : undefined
    } catch (e) {
        return undefined
    }
}

// Bundle identifiers of every element of a stored channel list.
function bundleIds(list) {
    var ids = []
    var n = list ? list.length : 0
    for (var i = 0; i < n; ++i) {
        var id = bundleIdOf(list[i])
        if (id !== undefined)
            ids.push(id)
    }
    return ids
}

// Icon address of a list row: the record's icon with a cache breaker, else the fallback.
function iconOf(record, fallback) {
    if (record && record.iconFilePath)
        return record.iconFilePath + "?cache=" + Date.now()
    return fallback
}
