import QtQuick
import QtQuick.Controls
import MediaControls
import VEXOVelmoraSystemBridge

// Routing mixer: the two output strips, the microphone strip and one strip
// per stored channel. Registers the inputs with the audio engine, hands the
// routing list to the driver on every change and fans its levels out.
Item {
    id: root

    property alias audioControllersRow: audioControllersRow

    // Device name without the missing-value text.
    function deviceName() {
        const name = HIDDeviceMgr.getDeviceName()
        return (name === undefined || name === null || name === "N/A") ? "" : String(name)
    }

    // Name under which the microphone was added, so the same one is removed.
    property string _addedMicrophone: ""
    property bool _built: false

    readonly property var _eventTypes: ["声音音量", "solo只听", "监听静音", "直播静音"]

    function _isTrue(value) {
        return value === true || value === "true" || value === 1 || value === "1"
    }

    function _volume(channelId) {
        const v = Number(ConfigMgr.getValue(channelId + "_dB", ConfigMgr.defaults.auto_app))
        if (!isFinite(v))
            return ConfigMgr.defaults.auto_app
        return Math.min(1, Math.max(0, v))
    }

    function _muted(key) {
        return _isTrue(ConfigMgr.getValue(key, false))
    }

    function _recordEvent(item, eventType, eventValue) {
        DataTrackerMgr.storeEventNow("首页", item, eventType,
                                     eventValue === undefined || eventValue === null ? "" : String(eventValue),
                                     "software")
    }

    function _stripEvent(item, type, value) {
        if (type < 0 || type >= _eventTypes.length)
            return
        _recordEvent(item, _eventTypes[type], value)
    }

    function _countEvent() {
        _recordEvent("虚拟通道", "数量", audioControllersRow.audioControlles.length)
    }

    // Smallest number from `preferred` up that no other input of the list uses.
    function _freeStreamID(list, preferred, skipIndex) {
        let n = preferred
        for (;;) {
            let taken = false
            for (let i = 0; i < list.length; ++i) {
                if (i !== skipIndex && list[i] && list[i].isInput === true && list[i].streamID === n) {
                    taken = true
                    break
                }
            }
            if (!taken)
                return n
            ++n
        }
    }

    // Strip identifier of one level entry, or "" when it is dropped.
    function levelTarget(bundleID) {
        const id = bundleID === undefined || bundleID === null ? "" : String(bundleID)
        if (id === "0" || id.startsWith("%0%"))
            return "device"
        if (id.startsWith("%%")) {
            const name = id.substring(2)
            const list = audioControllersRow.audioControlles
            for (let i = 0; i < list.length; ++i) {
                if (list[i] && list[i].isInput === true && list[i].name === name)
                    return list[i].streamID > 0 ? String(list[i].streamID) : ""
            }
            return ""
        }
        return id
    }

    // Add tile: a new channel at the end of the list.
    function addApp(record) {
        const list = audioControllersRow.audioControlles
        if (!record || list.length >= audioControllersRow.maxAudioControllers)
            return false
        for (let i = 0; i < list.length; ++i) {
            if (list[i] && list[i].bundleIdentifier === record.bundleIdentifier)
                return false
        }
        const added = Object.assign({}, record)
        if (added.isInput === true) {
            added.streamID = _freeStreamID(list, list.length + 1, -1)
            console.log("AddInputDevice", added.name, added.streamID)
            SystemBridge.AddInputDevice(added.name, added.streamID)
        }
        audioControllersRow.audioControlles = list.concat([added])
        audioControllersRow.sendAudioConfig()
        _countEvent()
        return true
    }

    // A channel strip's delete button.
    function removeApp(index) {
        const list = audioControllersRow.audioControlles
        if (index < 0 || index >= list.length)
            return
        const record = list[index]
        const name = record && record.name !== undefined ? String(record.name) : ""
        if (record && record.isInput === true)
            SystemBridge.RemoveInputDevice(name)
        audioControllersRow.deleteApp(index)
        audioControllersRow.sendAudioConfig()
        _recordEvent(name, "删除", "")
        _countEvent()
    }

    // A channel strip switched to another application or input.
    function switchApp(strip, index, builtName) {
        const list = audioControllersRow.audioControlles
        if (index < 0 || index >= list.length || !strip.currentApp)
            return
        const previous = list[index]
        const record = strip.currentApp
        if (previous && record.name === previous.name)
            return
        if (record.isInput === true && !(record.streamID > 0))
            record.streamID = _freeStreamID(list, index + 1, index)
        strip.streamID = record.isInput === true ? record.streamID : 0
        list[index] = record
        if (previous && previous.isInput === true)
            SystemBridge.RemoveInputDevice(previous.name)
        if (record.isInput === true) {
            console.log("AddInputDevice", record.name, record.streamID)
            SystemBridge.AddInputDevice(record.name, record.streamID)
        }
        if (previous && ConfigMgr.getValue("listen") === previous.bundleIdentifier) {
            ConfigMgr.setValue("listen", record.bundleIdentifier)
            MessageBus.publishListenModeChanged(record.bundleIdentifier)
        }
        audioControllersRow.sendAudioConfig()
        _recordEvent(builtName, "修改应用", (previous ? previous.name : "") + "->" + record.name)
    }

    // The engine polls the levels only while the meters are on screen.
    readonly property bool _metersShown: root.visible && Window.window !== null
                                         && Window.visibility !== Window.Hidden
                                         && Window.visibility !== Window.Minimized
    property bool _metersReported: false
    function _reportMeters() {
        const shown = _built && _metersShown
        if (shown === _metersReported)
            return
        _metersReported = shown
        SystemBridge.setLevelMeterShown(shown)
    }
    on_MetersShownChanged: _reportMeters()

    Component.onCompleted: {
        audioControllersRow.audioControlles = audioControllersRow.getAudioControlles()
        const name = deviceName()
        if (name !== "") {
            SystemBridge.AddInputDevice(name, 0)
            _addedMicrophone = name
        }
        _built = true
        audioControllersRow.sendAudioConfig()
        _reportMeters()
    }

    Component.onDestruction: {
        _built = false
        _reportMeters()
        if (_addedMicrophone !== "")
            SystemBridge.RemoveInputDevice(_addedMicrophone)
    }

    // The driver's levels, about every 50 ms, go to the strips' meters
    // natively; the bus gets the entries of identifiers it has subscribers of.
    LevelFanOut {
        objectName: "levelFanOut"
        source: SystemBridge
        enabled: root._built
        routes: LevelRoutes
        bus: MessageBus
        resolve: function (bundleID) { return root.levelTarget(bundleID) }
    }

    MessageListener {
        messageTypes: [MessageBus.messageTypes.UPDATE_CONFIG_MESSAGE]
        onMessage: function (messageType, data) {
            if (root._built)
                audioControllersRow.sendAudioConfig()
        }
    }

    // In a narrow window (the drawer open at the smallest size) the strips
    // keep their width and the mixer scrolls sideways to reach them.
    Flickable {
        id: mixerScroll
        objectName: "mixerScroll"
        anchors.fill: parent
        anchors.margins: 20
        clip: true
        contentWidth: Math.max(width, outputColumn.width + 30 + microphoneStrip.width + 10 + 130)
        contentHeight: height
        flickableDirection: Flickable.HorizontalFlick
        boundsBehavior: Flickable.StopAtBounds
        interactive: contentWidth > width + 0.5

        ScrollBar.horizontal: ScrollBar {
            id: mixerBar
            objectName: "mixerScrollBar"
            height: 8
            policy: mixerScroll.interactive ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            visible: mixerScroll.interactive
            opacity: mixerBar.active ? 1 : 0.5
            contentItem: Rectangle {
                implicitHeight: 8
                radius: 2.5
                color: "#808080"
            }
            background: Item {}
        }

        Row {
            width: mixerScroll.contentWidth
            height: mixerScroll.height - (mixerScroll.interactive ? 12 : 0)
            spacing: 30

            // Outputs
            Column {
                id: outputColumn
                height: parent.height

                Text {
                    height: 30
                    verticalAlignment: Text.AlignVCenter
                    text: qsTr("输出")
                    color: "white"
                    font.pixelSize: 20
                }

                Row {
                    height: parent.height - 30
                    spacing: 10

                    AudioController {
                        objectName: "streamMixStrip"
                        height: parent.height
                        showType: 0
                        bundleIdentifier: "mix"
                        onVolumeChanged: audioControllersRow.sendAudioConfig()
                        onEventsChanged: function (type, value) { root._stripEvent("直播输出", type, value) }
                    }

                    AudioController {
                        objectName: "monitorMixStrip"
                        height: parent.height
                        showType: 1
                        bundleIdentifier: "listen"
                        onVolumeChanged: audioControllersRow.sendAudioConfig()
                        onEventsChanged: function (type, value) { root._stripEvent("监听输出", type, value) }
                    }
                }
            }

            // Inputs
            Column {
                height: parent.height
                width: parent.width - outputColumn.width - parent.spacing

                // The title; beside it, wrapped to the column's width and
                // growing the row, the warning while it is shown.
                Item {
                    id: inputHeader
                    width: parent.width
                    height: Math.max(30, micHandoverWarning.visible ? micHandoverWarning.y + micHandoverWarning.height : 0)

                    Text {
                        id: inputTitle
                        height: 30
                        verticalAlignment: Text.AlignVCenter
                        text: qsTr("输入")
                        color: "white"
                        font.pixelSize: 20
                    }

                    // The microphone is captured but the driver cannot be given it.
                    Text {
                        id: micHandoverWarning
                        objectName: "micHandoverWarning"
                        visible: SystemBridge.micHandoverFailed === true
                        x: inputTitle.width + 16
                        y: Math.max(0, (30 - height) / 2)
                        width: Math.max(0, parent.width - x)
                        wrapMode: Text.Wrap
                        text: qsTr("麦克风无法交给虚拟声卡，直播和监听中听不到麦克风")
                        color: "#ff6b6b"
                        font.pixelSize: 14
                    }
                }

                Row {
                    width: parent.width
                    height: parent.height - inputHeader.height
                    spacing: 10

                    AudioController {
                        id: microphoneStrip
                        objectName: "microphoneStrip"
                        height: parent.height
                        showType: 2
                        bundleIdentifier: "device"
                        title: HIDDeviceMgr.deviceName.replace("VEXO ", "")
                        onVolumeChanged: audioControllersRow.sendAudioConfig()
                        onEventsChanged: function (type, value) { root._stripEvent("声卡通道", type, value) }
                    }

                    Flickable {
                        id: channelScroll
                        objectName: "channelScroll"
                        width: parent.width - microphoneStrip.width - parent.spacing
                        height: parent.height
                        clip: true
                        contentWidth: audioControllersRow.width
                        contentHeight: height
                        flickableDirection: Flickable.HorizontalFlick
                        boundsBehavior: Flickable.StopAtBounds

                        ScrollBar.horizontal: ScrollBar {
                            id: hbar
                            height: 8
                            policy: channelScroll.contentWidth > channelScroll.width ? ScrollBar.AlwaysOn
                                                                                      : ScrollBar.AlwaysOff
                            visible: channelScroll.contentWidth > channelScroll.width
                            opacity: hbar.active ? 1 : 0.5
                            contentItem: Rectangle {
                                implicitHeight: 8
                                radius: 2.5
                                color: "#808080"
                            }
                            background: Item {}
                        }

                        Row {
                            id: audioControllersRow
                            objectName: "audioControllersRow"
                            height: parent.height
                            spacing: 10

                            property var audioControlles: []
                            property int maxAudioControllers: 8

                            // Channel list from appList; inputs numbered by position and registered.
                            function getAudioControlles() {
                                const texts = ConfigMgr.getStringList(ConfigMgr.keys.appList) || []
                                const list = []
                                for (let i = 0; i < texts.length; ++i) {
                                    let record = null
                                    try {
                                        record = JSON.parse(texts[i])
                                    } catch (e) {
                                        console.warn("appList: unreadable channel record at", i)
                                    }
                                    if (record === null || typeof record !== "object")
                                        record = {}
                                    list.push(record)
                                }
                                for (let i = 0; i < list.length; ++i) {
                                    if (list[i].isInput === true) {
                                        list[i].streamID = i + 1
                                        console.log("AddInputDevice", list[i].name, list[i].streamID)
                                        SystemBridge.AddInputDevice(String(list[i].name), list[i].streamID)
                                    }
                                }
                                return list
                            }

                            // Routing list from the stored channel settings, handed to the driver.
                            function sendAudioConfig() {
                                const listen = ConfigMgr.getValue("listen")
                                const name = root.deviceName()
                                const configs = []
                                const list = audioControlles
                                for (let i = 0; i < list.length; ++i) {
                                    const r = list[i]
                                    // An unreadable stored record keeps its strip but routes nothing.
                                    if (!r || r.bundleIdentifier === undefined || r.bundleIdentifier === null)
                                        continue
                                    const isInput = r.isInput === true
                                    const volume = root._volume(r.bundleIdentifier)
                                    const pid = r.processIdentifier
                                    configs.push({
                                        bundleID: isInput ? "%%" + r.name : r.bundleIdentifier,
                                        input1: { enabled: true, volume: volume,
                                                  muted: root._muted(r.bundleIdentifier + "_monitor") },
                                        input2: { enabled: true, volume: volume,
                                                  muted: root._muted(r.bundleIdentifier + "_mix") },
                                        processID: isInput ? r.streamID
                                                           : (pid === undefined || pid === null ? 0 : pid),
                                        solo: listen === r.bundleIdentifier,
                                        streamID: r.streamID === undefined ? 0 : r.streamID,
                                        deviceName: name
                                    })
                                }
                                configs.push({
                                    bundleID: "__input2_device__",
                                    processID: 0xFFFFFFFE,
                                    input2: { enabled: true, volume: root._volume("mix"),
                                              muted: root._muted("mix_mix") },
                                    solo: listen === "mix",
                                    deviceName: name
                                })
                                configs.push({
                                    bundleID: "__input1_device__",
                                    processID: 0xFFFFFFFF,
                                    input1: { enabled: true, volume: 1, muted: root._muted("listen_monitor") },
                                    solo: listen === "listen",
                                    deviceName: name
                                })
                                configs.push({
                                    bundleID: name !== "" ? "%0%" + name : "0",
                                    processID: 0,
                                    input1: { enabled: true, volume: 1, muted: root._muted("device_monitor") },
                                    input2: { enabled: true, volume: 1, muted: root._muted("device_mix") },
                                    solo: listen === "device",
                                    streamID: 0,
                                    deviceName: name
                                })
                                console.log("configList", JSON.stringify(configs))
                                SystemBridge.setAudioConfig(configs)
                            }

                            function deleteApp(index) {
                                const list = audioControlles.slice()
                                if (index < 0 || index >= list.length)
                                    return
                                list.splice(index, 1)
                                audioControlles = list
                                ConfigMgr.removeStringListIndex(ConfigMgr.keys.appList, index)
                            }

                            Repeater {
                                id: channelRepeater
                                model: audioControllersRow.audioControlles

                                AudioController {
                                    id: channelStrip
                                    required property var modelData
                                    required property int index
                                    // The name as it stood when the strips were last built.
                                    readonly property string builtName: _builtName
                                    property string _builtName: ""
                                    property bool _ready: false

                                    objectName: "channelStrip" + index
                                    height: audioControllersRow.height
                                    showType: 3
                                    currentApp: modelData
                                    bundleIdentifier: modelData.bundleIdentifier !== undefined
                                                      ? String(modelData.bundleIdentifier) : ""
                                    streamID: modelData.streamID > 0 ? modelData.streamID : 0
                                    title: modelData.name !== undefined ? String(modelData.name) : ""
                                    drawn: x + width > channelScroll.contentX
                                           && x < channelScroll.contentX + channelScroll.width

                                    onVolumeChanged: audioControllersRow.sendAudioConfig()
                                    onEventsChanged: function (type, value) { root._stripEvent(builtName, type, value) }
                                    onDeleteApp: root.removeApp(index)
                                    onCurrentAppChanged: if (_ready) root.switchApp(channelStrip, index, builtName)

                                    Component.onCompleted: {
                                        _builtName = modelData.name !== undefined ? String(modelData.name) : ""
                                        _ready = true
                                    }
                                }
                            }

                            CustomComAppPlus {
                                objectName: "addTile"
                                height: audioControllersRow.height
                                visible: audioControllersRow.audioControlles.length < audioControllersRow.maxAudioControllers
                                onClickApp: function (app) { root.addApp(app) }
                            }
                        }
                    }
                }
            }
        }
    }
}
