import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import MediaControls
import VEXOVelmoraSystemBridge

// Software equalizer of the microphone stream: on/off, seven built-in and up to
// three custom presets, and a curve on which a custom preset's bands are drawn.
WindowFrame {
    id: root

    title: qsTr("均衡器")
    width: 550
    height: 480
    minimumWidth: 550
    maximumWidth: 550
    minimumHeight: 480
    maximumHeight: 480
    modality: Qt.ApplicationModal

    // Number of built-in presets; positions from here on are custom.
    readonly property int countSum: ConfigMgr.defaults.device_equalizer_values.length
    readonly property int maxPresets: countSum + 3

    // Presets as parsed records, in the order of the stored list.
    property var dataList: []
    // Highlighted preset.
    property int selectIndex: 0
    readonly property var currentEqData: (selectIndex >= 0 && selectIndex < dataList.length)
                                         ? dataList[selectIndex] : root._flatRecord()

    readonly property var frequencies: [63, 125, 250, 400, 630, 1000, 1600, 2500, 4000, 6300, 10000, 16000]
    readonly property var frequencyLabels: ["63Hz", "125Hz", "250Hz", "400Hz", "630Hz", "1kHz",
                                            "1.6kHz", "2.5kHz", "4kHz", "6.3kHz", "10kHz", "16kHz"]
    readonly property var gainLabels: ["+6dB", "+4dB", "+2dB", "0", "-2dB", "-4dB", "-6dB"]

    // Set once the content exists; tests reach the inner items through it.
    property Item view: null

    readonly property string _valuesKey: "device_equalizer_values"

    function _bool(v) {
        return v === true || v === "true" || v === 1 || v === "1"
    }

    function _flatRecord() {
        return { value: [0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0] }
    }

    function _parse(text) {
        if (text !== null && typeof text === "object")
            return text
        try {
            const record = JSON.parse(String(text))
            if (record !== null && typeof record === "object")
                return record
        } catch (e) {
            console.warn("均衡器预设无法解析:", text)
        }
        return { name: String(text), type: 0, value: [] }
    }

    function _readList() {
        const texts = ConfigMgr.getStringList(_valuesKey)
        const list = []
        for (let i = 0; i < texts.length; ++i)
            list.push(_parse(texts[i]))
        return list
    }

    function _storedText(index) {
        const texts = ConfigMgr.getStringList(_valuesKey)
        return (index >= 0 && index < texts.length) ? String(texts[index]) : JSON.stringify(dataList[index])
    }

    function translateEqName(name) {
        switch (name) {
        case "原声": return qsTr("原声")
        case "人声增强": return qsTr("人声增强")
        case "低切75Hz": return qsTr("低切75Hz")
        case "低切150Hz": return qsTr("低切150Hz")
        case "自定义": return qsTr("自定义")
        case "平坦": return qsTr("平坦")
        case "中频增强": return qsTr("中频增强")
        case "低中频增强": return qsTr("低中频增强")
        }
        return name
    }

    // Set while an added preset widens the strip, so that the strip shows its end.
    property bool _showEndOnGrow: false

    // The strip shows its start, or the highlighted preset when that lies further on.
    function showSelectedPreset() {
        const strip = view ? view.stripView : null
        if (!strip)
            return
        const tile = view.presetRow.children[selectIndex]
        const maxX = Math.max(0, strip.contentWidth - strip.width)
        if (!tile || tile.x + tile.width <= strip.width)
            strip.contentX = 0
        else
            strip.contentX = Math.min(maxX, Math.max(0, tile.x - (strip.width - tile.width) / 2))
    }

    // Cleared while hidden: the strip is placed again when it is next laid out.
    property bool _stripPlaced: false
    onVisibleChanged: {
        _stripPlaced = false
        if (visible)
            Qt.callLater(showSelectedPreset)
    }

    function presetLabel(index) {
        const record = dataList[index]
        const name = translateEqName(record && record.name !== undefined ? String(record.name) : "")
        return index >= countSum ? name + " " + (index - countSum + 1) : name
    }

    // Twelve gains to draw: missing values are zeros, other lengths cut or padded.
    function getEqValues() {
        const data = currentEqData
        if (data === undefined || data === null) {
            console.warn("currentEqData is undefined")
            return _flatRecord().value
        }
        const value = data.value
        if (value === undefined || value === null || typeof value.length !== "number" || typeof value === "string") {
            console.warn("currentEqData.value is invalid:", JSON.stringify(value))
            return _flatRecord().value
        }
        if (value.length !== 12)
            console.warn("currentEqData.value length is not 12:", value.length)
        const gains = []
        for (let i = 0; i < 12; ++i) {
            const g = i < value.length ? Number(value[i]) : 0
            gains.push(isFinite(g) ? g : 0)
        }
        return gains
    }

    function selectPreset(index) {
        if (index < 0 || index >= dataList.length)
            return
        selectIndex = index
        console.log("当前选中的下标:", index)
        ConfigMgr.setValue("device_equalizer_current", _storedText(index))
        ConfigMgr.setValue("device_equalizer_current_index", index)
        MessageBus.publishUpdateDeviceEqualizerCurrent(index)
        SystemBridge.updateMonitorDevice()
    }

    function addPreset() {
        if (dataList.length >= maxPresets)
            return
        const record = { name: "自定义", type: 0, value: [0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0],
                         img: "icons/zdy.svg" }
        _showEndOnGrow = true
        dataList = dataList.concat([record])
        ConfigMgr.addStringList(_valuesKey, JSON.stringify(record))
        console.log("添加新的均衡器预设:", record.name)
        SystemBridge.updateMonitorDevice()
    }

    function deletePreset() {
        if (selectIndex < countSum || selectIndex >= dataList.length)
            return
        const list = dataList.slice()
        list.splice(selectIndex, 1)
        ConfigMgr.removeStringListIndex(_valuesKey, selectIndex)
        dataList = list
        if (selectIndex > dataList.length - 1)
            selectIndex = dataList.length - 1
        ConfigMgr.setValue("device_equalizer_current_index", selectIndex)
        ConfigMgr.setValue("device_equalizer_current", _storedText(selectIndex))
        MessageBus.publishUpdateDeviceEqualizerCurrent(selectIndex)
        SystemBridge.updateMonitorDevice()
    }

    // Band positions on a surface of width w.
    function bandX(k, w) {
        return 10 + k / 11 * (w - 20)
    }

    // Nearest band closer than 30 px; the lower band wins a tie; -1 when none.
    function findNearestPoint(mouseX) {
        const w = root.view ? root.view.canvas.width : 0
        let best = -1
        let bestDistance = 30
        for (let k = 0; k < 12; ++k) {
            const d = Math.abs(mouseX - bandX(k, w))
            if (d < bestDistance) {
                best = k
                bestDistance = d
            }
        }
        return best
    }

    function updateGain(index, mouseY) {
        if (index < 0 || index > 11 || selectIndex < countSum || selectIndex >= dataList.length)
            return
        const h = root.view ? root.view.canvas.height : 0
        if (h - 60 <= 0)
            return
        const gain = Math.max(-6, Math.min(6, 6 - (mouseY - 30) / (h - 60) * 12))
        const old = dataList[selectIndex]
        // Edit the twelve drawn gains so the stored record always holds twelve.
        const value = getEqValues()
        value[index] = gain
        const record = {}
        for (const field in old)
            record[field] = field === "value" ? value : old[field]
        if (!old.hasOwnProperty("value"))
            record.value = value
        const text = JSON.stringify(record)
        const list = dataList.slice()
        list[selectIndex] = record
        dataList = list
        ConfigMgr.replaceStringListIndex(_valuesKey, selectIndex, text)
        ConfigMgr.setValue("device_equalizer_current", text)
        MessageBus.publishUpdateDeviceEqualizerCurrent(selectIndex)
        if (root.view)
            root.view.canvas.requestPaint()
    }

    function catmullRomInterpolate(p0, p1, p2, p3, t) {
        const t2 = t * t
        const t3 = t2 * t
        return 0.5 * (2 * p1 + (p2 - p0) * t + (2 * p0 - 5 * p1 + 4 * p2 - p3) * t2
                      + (3 * p1 - p0 - 3 * p2 + p3) * t3)
    }

    function _reload() {
        dataList = _readList()
        if (root.view)
            root.view.eqSwitch.checked = _bool(ConfigMgr.getValue("device_equalizer"))
        selectIndex = Number(ConfigMgr.getValue("device_equalizer_current_index"))
    }

    // Not a child: the frame's default property takes the window's content.
    property MessageListener _configListener: MessageListener {
        messageTypes: [MessageBus.messageTypes.UPDATE_CONFIG_MESSAGE]
        onMessage: function (messageType, data) { root._reload() }
    }

    Component.onCompleted: {
        dataList = _readList()
        selectIndex = Number(ConfigMgr.getValue("device_equalizer_current_index"))
    }

    Item {
        id: content
        objectName: "equalizerContent"
        property alias eqSwitch: equalizerSwitch
        property alias canvas: canvas
        property alias pointerArea: pointerArea
        property alias addButton: addButton
        property alias deleteButton: deleteButton
        property alias presetRow: presetRow
        property alias stripView: stripView

        Component.onCompleted: root.view = content

        ColumnLayout {
            anchors.fill: parent
            anchors.margins: 20
            spacing: 10

            RowLayout {
                Layout.fillWidth: true
                CustomText {
                    text: qsTr("均衡器")
                    tips: qsTr("调节不同频率的音色，让你的声音更清晰、更有个性。")
                }
                Item { Layout.fillWidth: true }
                SwitchBox {
                    id: equalizerSwitch
                    objectName: "equalizerSwitch"
                    property bool _ready: false
                    Component.onCompleted: {
                        checked = root._bool(ConfigMgr.getValue("device_equalizer"))
                        _ready = true
                    }
                    onCheckedChanged: {
                        if (!_ready)
                            return
                        ConfigMgr.setValue("device_equalizer", checked)
                        MessageBus.publishUpdateDeviceEqualizerCurrent(checked)
                        SystemBridge.updateMonitorDevice()
                    }
                }
            }

            // Preset strip
            Item {
                Layout.fillWidth: true
                Layout.preferredHeight: 80
                Flickable {
                    id: stripView
                    objectName: "stripView"
                    anchors.fill: parent
                    clip: true
                    contentWidth: presetRow.width
                    contentHeight: height
                    flickableDirection: Flickable.HorizontalFlick
                    boundsBehavior: Flickable.StopAtBounds
                    onContentWidthChanged: {
                        if (!root._stripPlaced && contentWidth > 0) {
                            root._stripPlaced = true
                            Qt.callLater(root.showSelectedPreset)
                        } else if (root._showEndOnGrow && contentWidth > width) {
                            root._showEndOnGrow = false
                            contentX = contentWidth - width
                        } else if (contentX > Math.max(0, contentWidth - width)) {
                            contentX = Math.max(0, contentWidth - width)
                        }
                    }
                    ScrollBar.horizontal: ScrollBar {
                        id: stripBar
                        height: 8
                        visible: stripView.contentWidth > stripView.width
                        contentItem: Rectangle {
                            implicitHeight: 8
                            radius: 2.5
                            color: "#808080"
                            opacity: stripBar.active ? 1 : 0.5
                        }
                    }

                    Row {
                        id: presetRow
                        objectName: "presetRow"
                        spacing: 5
                        Repeater {
                            model: root.dataList.length
                            delegate: Rectangle {
                                objectName: "eqPreset" + index
                                required property int index
                                readonly property string label: root.presetLabel(index)
                                width: Math.max(35, presetLabelText.implicitWidth) + 20
                                height: 66
                                radius: 8
                                color: root.selectIndex === index ? "#0075FF" : "#3E3E3E"
                                border.width: presetArea.containsMouse ? 1 : 0
                                border.color: "#88ffffff"
                                Column {
                                    anchors.centerIn: parent
                                    spacing: 4
                                    Image {
                                        anchors.horizontalCenter: parent.horizontalCenter
                                        width: 35
                                        height: 35
                                        fillMode: Image.PreserveAspectFit
                                        source: {
                                            const r = root.dataList[index]
                                            return r && r.img ? VxConfig.iconUrl(String(r.img)) : ""
                                        }
                                    }
                                    Text {
                                        id: presetLabelText
                                        anchors.horizontalCenter: parent.horizontalCenter
                                        text: parent.parent.label
                                        color: "#ffffff"
                                        font.pixelSize: 12
                                    }
                                }
                                MouseArea {
                                    id: presetArea
                                    anchors.fill: parent
                                    hoverEnabled: true
                                    onClicked: root.selectPreset(index)
                                }
                            }
                        }
                        Item {
                            width: addButton.visible ? 78 : 0
                            height: 66
                            CustomButtonRect {
                                id: addButton
                                objectName: "addButton"
                                width: 78
                                height: 66
                                radius: 8
                                isSelect: false
                                visible: root.dataList.length < root.maxPresets
                                src: VxConfig.iconUrl("icons/plus2.svg")
                                onClick: root.addPreset()
                            }
                        }
                    }
                }
                // A mouse wheel turned over the strip scrolls it sideways.
                MouseArea {
                    objectName: "stripWheel"
                    anchors.fill: stripView
                    acceptedButtons: Qt.NoButton
                    onWheel: function (wheel) {
                        const maxX = Math.max(0, stripView.contentWidth - stripView.width)
                        const delta = wheel.pixelDelta.y !== 0 ? wheel.pixelDelta.y : wheel.angleDelta.y / 2
                        if (delta === 0 || maxX === 0) {
                            wheel.accepted = false
                            return
                        }
                        stripView.contentX = Math.min(maxX, Math.max(0, stripView.contentX - delta))
                    }
                }
            }

            // Chart
            Item {
                id: chartArea
                objectName: "chartArea"
                Layout.fillWidth: true
                Layout.fillHeight: true

                Row {
                    x: 38
                    anchors.bottom: parent.bottom
                    height: 20
                    Repeater {
                        model: root.frequencyLabels
                        delegate: Text {
                            required property string modelData
                            width: (chartArea.width - 30) / 12
                            height: 20
                            text: modelData
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                            font.pixelSize: 10
                            color: "#888888"
                        }
                    }
                }

                Column {
                    x: 5
                    y: 25
                    width: 40
                    height: chartArea.height - 25 - 40
                    Repeater {
                        model: root.gainLabels
                        delegate: Text {
                            required property string modelData
                            width: 40
                            height: (chartArea.height - 65) / 7
                            text: modelData
                            verticalAlignment: Text.AlignVCenter
                            font.pixelSize: 10
                            color: "#888888"
                        }
                    }
                }

                Canvas {
                    id: canvas
                    objectName: "eqCanvas"
                    anchors.fill: parent
                    anchors.leftMargin: 45
                    anchors.rightMargin: 10
                    anchors.topMargin: 10
                    anchors.bottomMargin: 25

                    property bool _retried: false

                    onWidthChanged: requestPaint()
                    onHeightChanged: requestPaint()

                    onPaint: {
                        const W = width
                        const H = height
                        if (W <= 0 || H <= 0) {
                            console.warn("Canvas size is invalid:", W, H)
                            return
                        }
                        const ctx = getContext("2d")
                        ctx.reset()
                        ctx.clearRect(0, 0, W, H)

                        const xs = []
                        for (let k = 0; k < 12; ++k)
                            xs.push(root.bandX(k, W))

                        // Dashed band lines
                        ctx.strokeStyle = "#333333"
                        ctx.lineWidth = 1
                        for (let k = 0; k < 12; ++k) {
                            for (let y = 0; y < H; y += 6) {
                                ctx.beginPath()
                                ctx.moveTo(xs[k], y)
                                ctx.lineTo(xs[k], Math.min(y + 3, H))
                                ctx.stroke()
                            }
                        }

                        const gains = root.getEqValues()
                        const pts = []
                        for (let k = 0; k < 12; ++k)
                            pts.push({ x: xs[k], y: 30 + (6 - gains[k]) / 12 * (H - 60) })

                        // Catmull-Rom curve through the points
                        const curve = []
                        for (let m = 0; m < 11; ++m) {
                            const p0 = pts[m === 0 ? m : m - 1]
                            const p1 = pts[m]
                            const p2 = pts[m + 1]
                            const p3 = pts[m === 10 ? m + 1 : m + 2]
                            for (let i = 0; i <= 30; ++i) {
                                const t = i / 30
                                const x = root.catmullRomInterpolate(p0.x, p1.x, p2.x, p3.x, t)
                                const y = root.catmullRomInterpolate(p0.y, p1.y, p2.y, p3.y, t)
                                const last = curve[curve.length - 1]
                                if (last && last.x === x && last.y === y)
                                    continue
                                curve.push({ x: x, y: y })
                            }
                        }

                        // Fill under the curve down to the -6 dB line
                        const first = curve[0]
                        const lastPt = curve[curve.length - 1]
                        const bottom = H - 30
                        ctx.save()
                        ctx.beginPath()
                        ctx.moveTo(first.x, bottom)
                        ctx.lineTo(lastPt.x, bottom)
                        for (let i = curve.length - 1; i >= 0; --i)
                            ctx.lineTo(curve[i].x, curve[i].y)
                        ctx.closePath()
                        ctx.clip()
                        const gradient = ctx.createLinearGradient(0, -50, 0, bottom)
                        gradient.addColorStop(0, "#660075FF")
                        gradient.addColorStop(1, "transparent")
                        ctx.fillStyle = gradient
                        ctx.fillRect(first.x, -50, lastPt.x - first.x, bottom + 50)
                        ctx.restore()

                        // Curve
                        ctx.strokeStyle = "#0075FF"
                        ctx.lineWidth = 1
                        ctx.beginPath()
                        ctx.moveTo(first.x, first.y)
                        for (let i = 1; i < curve.length; ++i)
                            ctx.lineTo(curve[i].x, curve[i].y)
                        ctx.stroke()

                        // Band points
                        ctx.fillStyle = "#ffffff"
                        ctx.strokeStyle = "#0075FF"
                        ctx.lineWidth = 2
                        for (let k = 0; k < 12; ++k) {
                            ctx.beginPath()
                            ctx.arc(pts[k].x, pts[k].y, 6, 0, 2 * Math.PI)
                            ctx.fill()
                            ctx.stroke()
                        }
                    }

                    function _initialPaint() {
                        if ((width <= 0 || height <= 0) && !_retried) {
                            _retried = true
                            Qt.callLater(_initialPaint)
                            return
                        }
                        console.log("Canvas initialized", width, height, JSON.stringify(root.getEqValues()))
                        requestPaint()
                    }

                    Component.onCompleted: Qt.callLater(_initialPaint)

                    Connections {
                        target: root
                        function onSelectIndexChanged() { Qt.callLater(canvas.requestPaint) }
                        function onDataListChanged() { Qt.callLater(canvas.requestPaint) }
                        function onCurrentEqDataChanged() { Qt.callLater(canvas.requestPaint) }
                    }

                    MouseArea {
                        id: pointerArea
                        objectName: "eqPointerArea"
                        anchors.fill: parent
                        acceptedButtons: Qt.LeftButton
                        property int draggingIndex: -1
                        onPressed: function (mouse) {
                            if (root.selectIndex < root.countSum)
                                return
                            draggingIndex = root.findNearestPoint(mouse.x)
                            if (draggingIndex >= 0)
                                root.updateGain(draggingIndex, mouse.y)
                            SystemBridge.updateMonitorDevice()
                        }
                        onPositionChanged: function (mouse) {
                            if (mouse.buttons !== Qt.LeftButton || draggingIndex < 0)
                                return
                            root.updateGain(draggingIndex, mouse.y)
                            SystemBridge.updateMonitorDevice()
                        }
                        onReleased: draggingIndex = -1
                        onCanceled: draggingIndex = -1
                    }
                }
            }

            RowLayout {
                Layout.fillWidth: true
                Layout.preferredHeight: 22
                Item { Layout.fillWidth: true }
                CustomButtonRect {
                    id: deleteButton
                    objectName: "deleteButton"
                    Layout.preferredWidth: 22
                    Layout.preferredHeight: 22
                    isSelect: false
                    visible: root.selectIndex > root.countSum - 1
                    src: VxConfig.iconUrl("icons/del.svg")
                    onClick: root.deletePreset()
                }
            }
        }
    }
}
