import QtQuick
import QtQuick.Controls
import MediaControls

// Lighting tab of the device drawer: background effect with its pages, input
// sound-wave lights, indicator colours, brightness and lights off.
Page {
    id: root
    objectName: "lightingTab"
    background: null

    // Shown effect: 0 static, 1 breathing, 2 wave, 3 off.
    property int selectIndex: 0
    // Clicks whose device echo of attribute 14 is still to come.
    property int isClickedIndex: 0
    // Shown input direction: 0 left arrow, 1 right arrow.
    property int inputDirIndex: 1

    readonly property string _inputCustomKey: "color_bg_input_illusory_color_"

    // One row per indicator: selector, stored key, attribute id.
    readonly property var _indicators: [
        { key: "color_bg_knob_gain_color", attr: HIDDeviceMgr.attrs.mic_gain_light_color },
        { key: "color_bg_knob_volume_color", attr: HIDDeviceMgr.attrs.listen_volume_light_color },
        { key: "color_bg_knob_mic_ratio_color", attr: HIDDeviceMgr.attrs.mic_listen_ratio_light_color },
        { key: "color_bg_knob_mute_color", attr: HIDDeviceMgr.attrs.rgb_light_off }
    ]

    function _bool(v) {
        return v === true || v === "true" || v === 1 || v === "1"
    }

    function _record(item, eventType, value) {
        DataTrackerMgr.storeEventNow("灯光", item, eventType, String(value), "software")
    }

    function _colorBytes(list) {
        let bytes = []
        for (let i = 0; i < list.length; ++i)
            bytes = bytes.concat(VxConfig.hexToRgb(String(list[i])))
        return bytes
    }

    // Input sound-wave colours for a gradient index and its stops.
    function _inputColors(index, stops) {
        const n = HIDDeviceMgr.isT90() ? 6 : 30
        if (index !== 0)
            return inputSelect.getCurrentGradientXColors(n)
        const out = []
        const shares = [0.7, 0.2, 0.1]
        for (let s = 0; s < 3; ++s) {
            const count = Math.floor(shares[s] * n + 0.5)
            for (let k = 0; k < count; ++k)
                out.push(String(stops[s]))
        }
        return out
    }

    function effectLabel(i) {
        return [qsTr("静态"), qsTr("呼吸"), qsTr("波浪"), qsTr("关闭")][i]
    }

    function selectEffect(i) {
        selectIndex = i
        isClickedIndex = isClickedIndex + 1
        ConfigMgr.setValue("color_bg_effect", i)
        console.log("当前选中的下标:", i)
        HIDDeviceMgr.sendMessage(HIDDeviceMgr.attrs.background_light_off, [i === 3 ? 0 : i + 1])
        _record("背景", "效果", effectLabel(i))
    }

    function selectInputDirection(j) {
        inputDirIndex = j
        ConfigMgr.setValue("color_bg_input_illusory_dir_index", j)
        HIDDeviceMgr.sendMessage(HIDDeviceMgr.attrs.input_sound_wave_direction, [j === 0 ? 1 : 0])
        console.log("当前选中的下标:", j)
        _record("输入", "方向", j === 0 ? "true" : "false")
    }

    function _onEffectReport(d) {
        if (isClickedIndex > 0) {
            isClickedIndex = isClickedIndex - 1
            console.log("typeSelect.isClickedIndex", isClickedIndex)
            return
        }
        const mode = Number(d)
        selectIndex = mode === 0 ? 3 : mode - 1
    }

    function _onIndicatorColor(row, c) {
        const entry = _indicators[row]
        if (String(c) === String(ConfigMgr.getValue(entry.key)))
            return
        HIDDeviceMgr.sendMessage(entry.attr, VxConfig.hexToRgb(c))
        ConfigMgr.setValue(entry.key, c)
    }

    function _indicatorSelect(row) {
        return [gainSelect, volumeSelect, ratioSelect, muteSelect][row]
    }

    function _load() {
        for (let r = 0; r < _indicators.length; ++r)
            _indicatorSelect(r).selectedColor = String(ConfigMgr.getValue(_indicators[r].key))
        selectIndex = Number(ConfigMgr.getValue("color_bg_effect"))
        brightnessSlider.value = Number(ConfigMgr.getValue("color_bg_other_brightness"))
        closeLightingBox.checked = _bool(ConfigMgr.getValue("color_bg_other_close_lighting"))
        closeRgbBox.checked = _bool(ConfigMgr.getValue("color_bg_other_close_rgb"))
    }

    function _loadInput() {
        inputSelect.selectedGradient = ConfigMgr.getStringList("color_bg_input_illusory_color")
        inputSelect.selectedPresetIndex = Number(ConfigMgr.getValue("color_bg_input_illusory_color_index"))
        inputDirIndex = Number(ConfigMgr.getValue("color_bg_input_illusory_dir_index"))
    }

    function reload() {
        _load()
        ConfigMgr.removeValue(_inputCustomKey)
        _loadInput()
    }

    Component.onCompleted: {
        _load()
        _loadInput()
    }

    MessageListener {
        messageTypes: [MessageBus.messageTypes.UPDATE_CONFIG_MESSAGE,
                       MessageBus.messageTypes.BACKGROUND_LIGHT_MODE,
                       MessageBus.messageTypes.UPDATE_OTHER_LIGHT_OFF]
        onMessage: function (messageType, data) {
            if (messageType === MessageBus.messageTypes.UPDATE_CONFIG_MESSAGE)
                root.reload()
            else if (messageType === MessageBus.messageTypes.BACKGROUND_LIGHT_MODE)
                root._onEffectReport(data)
            else
                closeRgbBox.checked = Number(data) === 1
        }
    }

    component SectionCard: Rectangle {
        default property alias content: inner.data
        property alias spacing: inner.spacing
        property int fixedHeight: 0
        width: parent ? parent.width : 0
        // A fixed height grows when a translation wraps onto more lines.
        height: Math.max(fixedHeight, inner.implicitHeight + 40)
        color: "#242424"
        radius: 6
        Column {
            id: inner
            x: 20
            y: 20
            width: parent.width - 40
        }
    }

    component Heading: Text {
        color: "#ffffff"
        font.pixelSize: 16
    }

    component ArrowRow: Row {
        id: arrows
        property int current: 0
        property color chosenColor: "#0075FF"
        property string namePrefix: ""
        signal chosen(int index)
        spacing: 15
        Repeater {
            model: ["icons/left_aw.svg", "icons/right_aw.svg"]
            delegate: Rectangle {
                objectName: arrows.namePrefix + index
                width: 65
                height: 40
                radius: 4
                color: arrows.current === index ? arrows.chosenColor : "#3E3E3E"
                border.width: hover.containsMouse ? 1 : 0
                border.color: "#33ffffff"
                Image {
                    anchors.centerIn: parent
                    source: VxConfig.iconUrl(modelData)
                }
                MouseArea {
                    id: hover
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: arrows.chosen(index)
                }
            }
        }
    }

    Flickable {
        id: flick
        objectName: "lightingFlick"
        anchors.fill: parent
        contentWidth: width
        contentHeight: sections.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        ScrollBar.vertical: ScrollBar {
            id: vbar
            policy: ScrollBar.AsNeeded
            contentItem: Rectangle {
                implicitWidth: 8
                visible: vbar.size < 1.0
                radius: 2.5
                color: "#808080"
                opacity: vbar.active ? 1 : 0.5
            }
        }

        Column {
            id: sections
            // The cards end left of the scroll bar.
            width: flick.width - (vbar.size < 1 ? vbar.width + 4 : 0)

            // ---- background ----
            CustomText {
                text: qsTr("背景")
                textPpixelSize: 14
                textOpacity: 0.5
                // The tip names the connected model.
                tips: {
                    const text = qsTr("声卡接电时显示背景灯光")
                    const name = HIDDeviceMgr.deviceName
                    return name && name !== "N/A" ? text.replace("VEXO Rovent K7", name) : text
                }
            }
            Item { width: 1; height: 5 }
            SectionCard {
                Heading { text: qsTr("效果") }
                Item { width: 1; height: 10 }
                // One row: where the buttons at their own widths do not fit the
                // card, they share its width and long labels shrink to fit.
                Flow {
                    id: effectRow
                    objectName: "effectRow"
                    width: parent.width
                    spacing: 10
                    readonly property real naturalWidth: 3 * spacing
                        + [m0, m1, m2, m3].reduce(function (sum, m) { return sum + Math.max(80, Math.ceil(m.advanceWidth) + 10) }, 0)
                    readonly property bool shares: naturalWidth > width
                    TextMetrics { id: m0; font.pixelSize: 14; text: root.effectLabel(0) }
                    TextMetrics { id: m1; font.pixelSize: 14; text: root.effectLabel(1) }
                    TextMetrics { id: m2; font.pixelSize: 14; text: root.effectLabel(2) }
                    TextMetrics { id: m3; font.pixelSize: 14; text: root.effectLabel(3) }
                    Repeater {
                        model: 4
                        delegate: Rectangle {
                            objectName: "effectButton" + index
                            height: 40
                            width: effectRow.shares ? Math.floor((effectRow.width - 3 * effectRow.spacing) / 4)
                                                    : Math.max(80, label.implicitWidth + 10)
                            radius: 4
                            color: root.selectIndex === index ? "#0075FF" : "#3E3E3E"
                            border.width: effectHover.containsMouse ? 1 : 0
                            border.color: "#33ffffff"
                            Text {
                                id: label
                                objectName: "label"
                                anchors.centerIn: parent
                                width: Math.min(implicitWidth, parent.width - 10)
                                horizontalAlignment: Text.AlignHCenter
                                fontSizeMode: Text.HorizontalFit
                                minimumPixelSize: 10
                                text: root.effectLabel(index)
                                color: "#ffffff"
                                font.pixelSize: 14
                            }
                            MouseArea {
                                id: effectHover
                                anchors.fill: parent
                                hoverEnabled: true
                                onClicked: root.selectEffect(index)
                            }
                        }
                    }
                }
                Item { width: 1; height: 10 }
                LightingSub1 {
                    id: staticPage
                    objectName: "staticPage"
                    width: parent.width
                    visible: root.selectIndex === 0
                }
                LightingSub2 {
                    id: breathPage
                    objectName: "breathPage"
                    width: parent.width
                    visible: root.selectIndex === 1
                }
                LightingSub3 {
                    id: wavePage
                    objectName: "wavePage"
                    width: parent.width
                    visible: root.selectIndex === 2
                }
            }

            // ---- input sound-wave lights ----
            Item { width: 1; height: 10 }
            CustomText {
                text: qsTr("输入")
                textPpixelSize: 14
                textOpacity: 0.5
                tips: qsTr("话筒输入时，根据音量大小动态显示")
            }
            Item { width: 1; height: 5 }
            SectionCard {
                spacing: 10
                Heading { text: qsTr("颜色") }
                CustomMultColorSelect {
                    id: inputSelect
                    objectName: "inputSelect"
                    width: parent.width
                    presetGradients: ConfigMgr.color_illusory_color_list2
                    customKey: root._inputCustomKey
                    onGradientChanged: function (index, stops) {
                        ConfigMgr.setValue("color_bg_input_illusory_color_index", index)
                        ConfigMgr.setStringList("color_bg_input_illusory_color", Array.prototype.slice.call(stops))
                        HIDDeviceMgr.sendMessage(HIDDeviceMgr.attrs.input_sound_wave_light_color,
                                                 root._colorBytes(root._inputColors(index, stops)))
                    }
                    onChangeComplete: function (index, stops, isReset) {
                        root._record("输入", "颜色",
                                     isReset ? "重置" : JSON.stringify(Array.prototype.slice.call(stops)))
                    }
                }
                Heading { text: qsTr("方向") }
                ArrowRow {
                    objectName: "inputDirection"
                    namePrefix: "inputArrow"
                    chosenColor: "#F77F13"
                    current: root.inputDirIndex
                    onChosen: function (index) { root.selectInputDirection(index) }
                }
            }

            // ---- indicators ----
            Item { width: 1; height: 10 }
            CustomText {
                text: qsTr("指示灯")
                textPpixelSize: 14
                textOpacity: 0.5
            }
            Item { width: 1; height: 5 }
            SectionCard {
                fixedHeight: 370
                Heading { text: qsTr("麦克风增益") }
                CustomColorSelect {
                    id: gainSelect
                    objectName: "gainSelect"
                    width: parent.width
                    defaultColor: ConfigMgr.defaults.color_bg_knob_gain_color
                    onColorChanged: function (c) { root._onIndicatorColor(0, c) }
                    onChangeComplete: function (c, isReset) {
                        root._record("指示灯", "麦克风增益", isReset ? "重置" : c)
                        console.log("麦克风增益", JSON.stringify(VxConfig.hexToRgb(c)))
                    }
                }
                Item { width: 1; height: 20 }
                Heading { text: qsTr("监听音量") }
                CustomColorSelect {
                    id: volumeSelect
                    objectName: "volumeSelect"
                    width: parent.width
                    defaultColor: ConfigMgr.defaults.color_bg_knob_volume_color
                    onColorChanged: function (c) { root._onIndicatorColor(1, c) }
                }
                Item { width: 1; height: 20 }
                Heading { text: qsTr("麦克风/电脑音量监听比") }
                CustomColorSelect {
                    id: ratioSelect
                    objectName: "ratioSelect"
                    width: parent.width
                    defaultColor: ConfigMgr.defaults.color_bg_knob_mic_ratio_color
                    onColorChanged: function (c) { root._onIndicatorColor(2, c) }
                }
                Item { width: 1; height: 20 }
                Heading { text: qsTr("静音") }
                CustomColorSelect {
                    id: muteSelect
                    objectName: "muteSelect"
                    width: parent.width
                    defaultColor: ConfigMgr.defaults.color_bg_knob_mute_color
                    onColorChanged: function (c) { root._onIndicatorColor(3, c) }
                }
            }

            // ---- other ----
            Item { width: 1; height: 10 }
            CustomText {
                text: qsTr("其他")
                textPpixelSize: 14
                textOpacity: 0.5
            }
            Item { width: 1; height: 5 }
            SectionCard {
                fixedHeight: HIDDeviceMgr.isT90() ? 180 : 140
                Heading { text: qsTr("亮度") }
                Item { width: 1; height: 12 }
                CustomSlider {
                    id: brightnessSlider
                    objectName: "brightnessSlider"
                    width: parent.width
                    height: 4
                    orientation: Qt.Horizontal
                    backgroundColor: "#000000"
                    from: 0.01
                    to: 1.0
                    stepSize: 0.01
                    snapToStep: true
                    onMoved: {
                        ConfigMgr.setValue("color_bg_other_brightness", value)
                        // Rounded: 0.29 * 100 is 28.999..., which would travel as 28.
                        HIDDeviceMgr.sendMessage(HIDDeviceMgr.attrs.rgb_light_brightness,
                                                 [Math.round(value * 100)])
                    }
                    onChangeComplete: function (v) { root._record("其他", "亮度", v * 100) }
                }
                Item { width: 1; height: 14 }
                Heading { text: qsTr("关闭灯光") }
                Item { width: 1; height: 10 }
                Row {
                    spacing: 10
                    CustomCheckBox {
                        id: closeLightingBox
                        objectName: "closeLightingBox"
                        width: 18
                        height: 18
                        padding: 0
                        onClicked: {
                            ConfigMgr.setValue("color_bg_other_close_lighting", checked)
                            root._record("其他", "关闭灯光", checked ? "true" : "false")
                            MessageBus.publishScreenPowerStateChanged(checked)
                        }
                    }
                    Text {
                        width: parent.parent.width - 28
                        topPadding: 1
                        wrapMode: Text.WordWrap
                        text: qsTr("关闭显示屏时自动关灯")
                        color: "#ffffff"
                        font.pixelSize: 12
                    }
                }
                Item { width: 1; height: 10; visible: HIDDeviceMgr.isT90() }
                Row {
                    spacing: 10
                    visible: HIDDeviceMgr.isT90()
                    CustomCheckBox {
                        id: closeRgbBox
                        objectName: "closeRgbBox"
                        width: 18
                        height: 18
                        padding: 0
                        onClicked: {
                            ConfigMgr.setValue("color_bg_other_close_rgb", checked)
                            root._record("其他", "关闭RGB灯", checked ? "true" : "false")
                            HIDDeviceMgr.sendMessage(HIDDeviceMgr.attrs.other_light_off, [checked ? 1 : 0])
                        }
                    }
                    Text {
                        width: parent.parent.width - 28
                        topPadding: 1
                        wrapMode: Text.WordWrap
                        text: qsTr("关闭RGB灯")
                        color: "#ffffff"
                        font.pixelSize: 12
                    }
                }
            }
        }
    }
}
