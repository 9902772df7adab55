import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import MediaControls
import VEXOVelmoraSystemBridge
import VEXOVelmoraTranslation

// Microphone input settings of the device drawer: gain, automatic gain, mute,
// phantom power and the audio enhancements with the equalizer entry.
Item {
    id: root

    // Model identity; reading deviceDPID keeps the bindings current.
    readonly property string _dpid: HIDDeviceMgr.deviceDPID
    readonly property bool isK7: { root._dpid; return HIDDeviceMgr.isK7() }
    readonly property bool isR40: { root._dpid; return HIDDeviceMgr.isR40() }
    readonly property bool isT90: { root._dpid; return HIDDeviceMgr.isT90() }
    readonly property bool showEnhancements: isR40 || isT90

    // True while a device's AI report is taken as the echo of a preset.
    property bool applyingPreset: false
    property int applyPresetInterval: 1500

    // Number of built-in equalizer presets.
    readonly property int eqBuiltInCount: ConfigMgr.defaults.device_equalizer_values.length

    property alias equalizerWindow: equalizerWindow
    property alias autoGainSlider: autoGainSlider
    property alias fanbaoYinSlider: fanbaoYinSlider
    property alias yasuoQiSlider: yasuoQiSlider
    property alias muteSwitch: muteSwitch
    property alias powerSwitch: powerSwitch
    property alias autoGainSwitch: autoGainSwitch
    property alias aiNoiseSwitch: aiNoiseSwitch
    property alias fanbaoYinSwitch: fanbaoYinSwitch
    property alias yasuoQiSwitch: yasuoQiSwitch
    property alias antiNoiseSwitch: antiNoiseSwitch
    property alias selectRowType: selectRowType
    property alias noiseSelect2: noiseSelect2
    property alias eqNameText: eqNameText

    // Enhancement presets 0..3: AI on, AI level, clipping, threshold, compressor, level, equalizer.
    readonly property var presets: [
        { ai: false, aiType: 0, boom: false, boomValue: -20, comp: false, compValue: -40, eq: false },
        { ai: true, aiType: 1, boom: true, boomValue: -5, comp: true, compValue: -10, eq: true },
        { ai: true, aiType: 1, boom: true, boomValue: -4, comp: true, compValue: -15, eq: false },
        { ai: true, aiType: 0, boom: true, boomValue: -3, comp: true, compValue: -18, eq: true }
    ]

    function _bool(v) {
        return v === true || v === "true" || v === 1 || v === "1"
    }

    function _record(item, type, value) {
        DataTrackerMgr.storeEventNow("话筒", item, type, String(value), "software")
    }

    // Store a switch's state when it differs from the stored key; true when stored.
    function _storeSwitch(key, checked) {
        if (_bool(ConfigMgr.getValue(key)) === checked)
            return false
        ConfigMgr.setValue(key, checked)
        return true
    }

    function updateSelectIndex(index) {
        selectRowType.selectIndex = index
        console.log("当前选中的下标:", index)
        ConfigMgr.setValue("audio_enhancement_index", index)
    }

    function updateAIType() {
        const value = aiNoiseSwitch.checked ? noiseSelect2.selectIndex + 1 : 0
        HIDDeviceMgr.sendMessage(HIDDeviceMgr.attrs.ai_jianzao, [value])
        DataTrackerMgr.storeEventNow("话筒", "音频增强", "AI降噪", String(value), "software")
    }

    function selectConfig(index, sendToDevice) {
        const send = sendToDevice === undefined ? true : !!sendToDevice
        if (index !== 4) {
            applyingPreset = true
            applyPresetTimer.restart()
        }
        const p = (index >= 0 && index <= 3) ? presets[index] : null
        if (p) {
            aiNoiseSwitch.checked = p.ai
            noiseSelect2.selectIndex = p.aiType
            fanbaoYinSwitch.checked = p.boom
            fanbaoYinSlider.value = p.boomValue
            yasuoQiSwitch.checked = p.comp
            yasuoQiSlider.value = p.compValue
            if (send) {
                updateAIType()
                HIDDeviceMgr.sendMessage(HIDDeviceMgr.attrs.anti_noise, [index === 0 ? 0 : 1])
                if (index !== 0)
                    HIDDeviceMgr.sendMessage(HIDDeviceMgr.attrs.device_boom_value, [p.boomValue])
            }
            if (p.eq) {
                ConfigMgr.setValue("device_equalizer", true)
                ConfigMgr.setValue("device_equalizer_current_index", 1)
                ConfigMgr.setValue("device_equalizer_current", ConfigMgr.defaults.device_equalizer_values[1])
            } else {
                ConfigMgr.setValue("device_equalizer", false)
            }
            MessageBus.publishUpdateDeviceEqualizerCurrentChangeByType(p.eq)
            if (index !== 0)
                ConfigMgr.setValue("ai_jianzao_type", p.aiType)
            ConfigMgr.setValue("device_boom", p.boom)
            ConfigMgr.setValue("device_boom_value", p.boomValue)
            ConfigMgr.setValue("device_compressor", p.comp)
            ConfigMgr.setValue("device_compressor_value", p.compValue)
        }
        SystemBridge.updateMonitorDevice()
    }

    function translateName(name) {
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

    // Text of the equalizer entry; throws on a stored preset that is not JSON.
    function formatName() {
        if (!_bool(ConfigMgr.getValue("device_equalizer")))
            return qsTr("关闭")
        const stored = ConfigMgr.getValue("device_equalizer_current")
        const record = typeof stored === "string" ? JSON.parse(stored) : stored
        let text = translateName(record && record.name !== undefined ? String(record.name) : "")
        const index = Number(ConfigMgr.getValue("device_equalizer_current_index"))
        if (index >= eqBuiltInCount)
            text += " " + (index - eqBuiltInCount + 1)
        return text
    }

    function _refreshEqName() {
        try {
            eqNameText.text = formatName()
        } catch (e) {
            console.warn("均衡器名称格式化失败:", e)
        }
    }

    function _loadFirstCard() {
        if (!autoGainSlider.pressed)
            autoGainSlider.value = Number(ConfigMgr.getValue("auto_gain"))
        muteSwitch.checked = _bool(ConfigMgr.getValue("device_mute"))
        powerSwitch.checked = _bool(ConfigMgr.getValue("device_phantom"))
        autoGainSwitch.checked = _bool(ConfigMgr.getValue("auto_gain_on"))
    }

    Timer {
        id: applyPresetTimer
        interval: root.applyPresetInterval
        repeat: false
        onTriggered: root.applyingPreset = false
    }

    MessageListener {
        messageTypes: [MessageBus.messageTypes.UPDATE_MIC_GAIN_LEVEL,
                       MessageBus.messageTypes.MUTE_STATE,
                       MessageBus.messageTypes.POWER_STATE,
                       MessageBus.messageTypes.UPDATE_AUTO_GAIN_ON,
                       MessageBus.messageTypes.ANTI_NOISE_STATE,
                       MessageBus.messageTypes.AI_JIANZAO_STATE,
                       MessageBus.messageTypes.UPDATE_CONFIG_MESSAGE,
                       MessageBus.messageTypes.UPDATE_DEVICE_EQUALIZER_CURRENT,
                       MessageBus.messageTypes.UPDATE_DEVICE_EQUALIZER_CURRENT_CHANGE_BY_TYPE]
        onMessage: function (messageType, data) {
            const t = MessageBus.messageTypes
            const on = Number(data) === 1
            switch (String(messageType)) {
            case t.UPDATE_MIC_GAIN_LEVEL:
                if (!autoGainSlider.isManually && !autoGainSlider.pressed)
                    autoGainSlider.value = Number(ConfigMgr.getValue("auto_gain"))
                break
            case t.MUTE_STATE:
                muteSwitch.checked = on
                break
            case t.POWER_STATE:
                powerSwitch.checked = on
                break
            case t.UPDATE_AUTO_GAIN_ON:
                autoGainSwitch.checked = on
                break
            case t.ANTI_NOISE_STATE:
                fanbaoYinSwitch.checked = on
                antiNoiseSwitch.checked = on
                break
            case t.AI_JIANZAO_STATE: {
                const d = Number(data)
                ConfigMgr.setValue("ai_jianzao", d !== 0)
                aiNoiseSwitch.checked = d !== 0
                if (d !== 0) {
                    ConfigMgr.setValue("ai_jianzao_type", d - 1)
                    noiseSelect2.selectIndex = d - 1
                }
                if (!root.applyingPreset)
                    root.updateSelectIndex(4)
                break
            }
            case t.UPDATE_CONFIG_MESSAGE: {
                root._loadFirstCard()
                // Models without the preset row keep their stored equalizer and clipping state.
                if (!root.showEnhancements) {
                    antiNoiseSwitch.checked = root._bool(ConfigMgr.getValue("device_boom"))
                    break
                }
                const index = Number(ConfigMgr.getValue("audio_enhancement_index"))
                selectRowType.selectIndex = index
                root.selectConfig(index, false)
                break
            }
            case t.UPDATE_DEVICE_EQUALIZER_CURRENT:
            case t.UPDATE_DEVICE_EQUALIZER_CURRENT_CHANGE_BY_TYPE:
                // A stored preset that is not JSON throws here; the bus logs it.
                eqNameText.text = root.formatName()
                break
            }
        }
    }

    Connections {
        target: TranslationManager
        function onLanguageChanged() { root._refreshEqName() }
    }

    EqualizerWindow {
        id: equalizerWindow
        visible: false
        buildContentOnShow: true
    }

    ScrollView {
        id: scrollView
        objectName: "micScrollView"
        anchors.fill: parent
        contentWidth: availableWidth
        // The cards end left of a shown scroll bar.
        rightPadding: micBar.visible ? micBar.width + 4 : 0
        clip: true
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
        ScrollBar.vertical: ScrollBar {
            id: micBar
            parent: scrollView
            x: scrollView.width - width
            y: scrollView.topPadding
            height: scrollView.availableHeight
            policy: root.isK7 ? ScrollBar.AlwaysOff : ScrollBar.AsNeeded
            visible: !root.isK7 && size < 1
            contentItem: Rectangle {
                implicitWidth: 8
                radius: 2.5
                color: "#808080"
                opacity: parent.active ? 1 : 0.5
            }
        }

        Column {
            id: page
            width: scrollView.availableWidth
            spacing: 0

            Text {
                text: root.isK7 ? qsTr("XLR输入") : qsTr("话筒")
                font.pixelSize: 14
                color: "#ffffff"
                opacity: 0.5
                bottomPadding: 8
            }

            Rectangle {
                width: parent.width
                height: root.isK7 ? 220 : 180
                radius: 6
                color: "#242424"

                Column {
                    anchors.fill: parent
                    anchors.margins: 20
                    spacing: 12

                    CustomText {
                        text: qsTr("增益")
                        tips: qsTr("提高增益，避免声音过小。") + "\n" + qsTr("降低增益，避免声音失真。")
                    }

                    CustomSlider {
                        id: autoGainSlider
                        objectName: "autoGainSlider"
                        property bool isManually: false
                        width: parent.width
                        height: 4
                        backgroundColor: "#000000"
                        from: ConfigMgr.auto_gain_min
                        to: ConfigMgr.auto_gain_max
                        stepSize: 1
                        snapToStep: true
                        formatedValueFunc: function (v) {
                            const count = ConfigMgr.auto_gain_count > 0 ? ConfigMgr.auto_gain_count : 1
                            return Math.floor((v - ConfigMgr.auto_gain_min) * 99 / count + 1 + 0.5) + "%"
                        }
                        onPressedChanged: if (pressed) isManually = true
                        onMoved: {
                            const step = Math.round(value)
                            if (Number(ConfigMgr.getValue("auto_gain")) !== step) {
                                ConfigMgr.setValue("auto_gain", step)
                                MessageBus.publishUpdateMicGainLevel(step)
                            }
                            if (isManually)
                                HIDDeviceMgr.sendMessage(HIDDeviceMgr.attrs.mic_gain, [step])
                        }
                        onChangeComplete: function (v) {
                            root._record("XLR输入", "增益", Math.round(v))
                            isManually = false
                        }
                    }

                    RowLayout {
                        width: parent.width
                        height: 30
                        CustomText {
                            id: autoGainLabel
                            text: qsTr("自动增益")
                            tips: qsTr("开启后，话筒音量将自动调节至最佳增益。")
                        }
                        Item { Layout.fillWidth: true }
                        SwitchBox {
                            id: autoGainSwitch
                            objectName: "autoGainSwitch"
                            visible: !root.isK7
                            onCheckedChanged: {
                                if (root._storeSwitch("auto_gain_on", checked))
                                    root._record("XLR输入", "自动增益", checked)
                            }
                            onToggled: function (on) {
                                HIDDeviceMgr.sendMessage(HIDDeviceMgr.attrs.auto_gain_on, [on ? 1 : 0])
                            }
                        }
                        Item {
                            visible: root.isK7
                            // 150 px, less what a long label needs; never narrower than the button.
                            Layout.preferredWidth: Math.max(autoGainStart.implicitWidth,
                                                            Math.min(150, parent.width - autoGainLabel.implicitWidth - 10))
                            Layout.preferredHeight: 30
                            BwButton {
                                id: autoGainStart
                                objectName: "autoGainStartButton"
                                anchors.right: parent.right
                                height: parent.height
                                leftPadding: 16
                                rightPadding: 16
                                text: qsTr("开始检测")
                                onClicked: {
                                    MessageBus.publishUpdateAutoGain(true)
                                    root._record("XLR输入", "自动增益", "1")
                                }
                            }
                        }
                    }

                    RowLayout {
                        width: parent.width
                        height: 30
                        CustomText { text: qsTr("静音") }
                        Item { Layout.fillWidth: true }
                        SwitchBox {
                            id: muteSwitch
                            objectName: "muteSwitch"
                            onCheckedChanged: {
                                if (root._storeSwitch("device_mute", checked))
                                    root._record("XLR输入", "静音", checked)
                            }
                            onToggled: function (on) {
                                console.log("点击静音", on)
                                HIDDeviceMgr.sendMessage(HIDDeviceMgr.attrs.mute, [on ? 1 : 0])
                            }
                        }
                    }

                    RowLayout {
                        width: parent.width
                        height: 30
                        visible: root.isK7
                        CustomText { text: qsTr("48V幻象电源") }
                        Item { Layout.fillWidth: true }
                        SwitchBox {
                            id: powerSwitch
                            objectName: "powerSwitch"
                            onCheckedChanged: {
                                if (root._storeSwitch("device_phantom", checked))
                                    root._record("XLR输入", "48V幻象电源", checked)
                            }
                            onToggled: function (on) {
                                console.log("点击48V幻象电源", on)
                                HIDDeviceMgr.sendMessage(HIDDeviceMgr.attrs.power, [on ? 1 : 0])
                            }
                        }
                    }
                }
            }

            Text {
                text: qsTr("音频增强")
                font.pixelSize: 14
                color: "#ffffff"
                opacity: 0.5
                topPadding: 15
                bottomPadding: 8
            }

            Rectangle {
                width: parent.width
                height: enhanceColumn.implicitHeight + 40
                radius: 6
                color: "#242424"

                Column {
                    id: enhanceColumn
                    x: 20
                    y: 20
                    width: parent.width - 40
                    spacing: 14

                    // Preset row
                    Row {
                        id: selectRowType
                        objectName: "selectRowType"
                        property int selectIndex: 0
                        visible: root.showEnhancements
                        width: parent.width
                        spacing: 5

                        Repeater {
                            model: [
                                { label: qsTr("原声", "enhancement preset"), icon: "icons/ae_ys.svg" },
                                { label: qsTr("播客"), icon: "icons/ae_bk.svg" },
                                { label: qsTr("游戏"), icon: "icons/ae_yx.svg" },
                                { label: qsTr("直播"), icon: "icons/ae_zb.svg" },
                                { label: qsTr("自定义", "enhancement preset"), icon: "icons/ae_zdy.svg" }
                            ]
                            delegate: Rectangle {
                                objectName: "presetButton" + index
                                required property int index
                                required property var modelData
                                width: selectRowType.width / 5 - 4
                                height: 60
                                radius: 8
                                color: selectRowType.selectIndex === index ? "#0075FF" : "#3E3E3E"
                                border.width: presetArea.containsMouse ? 1 : 0
                                border.color: "#88ffffff"

                                // Icons on one line across the row; a label of two lines reaches lower.
                                Image {
                                    x: (parent.width - width) / 2
                                    y: 10
                                    width: 16
                                    height: 16
                                    sourceSize.width: 16
                                    sourceSize.height: 16
                                    source: VxConfig.iconUrl(modelData.icon)
                                }
                                Text {
                                    objectName: "presetLabel"
                                    x: 1
                                    y: 30
                                    width: parent.width - 2
                                    horizontalAlignment: Text.AlignHCenter
                                    text: modelData.label
                                    color: "#ffffff"
                                    font.pixelSize: 12
                                    lineHeight: 0.85
                                    // Words wrap between them; a single word (a katakana one
                                    // too) stays whole on one line and shrinks to fit.
                                    wrapMode: /\s/.test(text) ? Text.WordWrap : Text.NoWrap
                                    fontSizeMode: Text.HorizontalFit
                                    minimumPixelSize: 8
                                    maximumLineCount: 2
                                    elide: Text.ElideRight
                                }
                                MouseArea {
                                    id: presetArea
                                    anchors.fill: parent
                                    hoverEnabled: true
                                    onClicked: {
                                        root.updateSelectIndex(index)
                                        root.selectConfig(index)
                                        MessageBus.publishUpdateConfigMessage(true)
                                    }
                                }
                            }
                        }
                    }

                    // AI noise reduction
                    Column {
                        visible: root.showEnhancements
                        width: parent.width
                        spacing: 10
                        RowLayout {
                            width: parent.width
                            height: 30
                            CustomText {
                                text: qsTr("AI降噪")
                                tips: qsTr("弱降噪可以在消除环境噪音的同时，保持高音质收音效果。强降噪可以更好的消除环境噪音，音质损失较弱降噪略大")
                            }
                            Item { Layout.fillWidth: true }
                            SwitchBox {
                                id: aiNoiseSwitch
                                objectName: "aiNoiseSwitch"
                                onCheckedChanged: root._storeSwitch("ai_jianzao", checked)
                                onToggled: function (on) {
                                    root.updateAIType()
                                    console.log("AI降噪", on)
                                    root.updateSelectIndex(4)
                                }
                            }
                        }
                        Row {
                            id: noiseSelect2
                            objectName: "noiseSelect2"
                            property int selectIndex: 0
                            visible: aiNoiseSwitch.checked
                            width: parent.width
                            spacing: 5
                            Repeater {
                                model: [qsTr("弱降噪"), qsTr("强降噪")]
                                delegate: Rectangle {
                                    objectName: "aiLevelButton" + index
                                    required property int index
                                    required property string modelData
                                    width: (noiseSelect2.width - 5) / 2
                                    height: 30
                                    radius: 4
                                    color: noiseSelect2.selectIndex === index ? "#0075FF" : "#3E3E3E"
                                    border.width: levelArea.containsMouse ? 1 : 0
                                    border.color: "#33ffffff"
                                    Text {
                                        anchors.centerIn: parent
                                        text: modelData
                                        color: "#ffffff"
                                        font.pixelSize: 14
                                    }
                                    MouseArea {
                                        id: levelArea
                                        anchors.fill: parent
                                        hoverEnabled: true
                                        onClicked: {
                                            noiseSelect2.selectIndex = index
                                            ConfigMgr.setValue("ai_jianzao_type", index)
                                            root.updateAIType()
                                            root.updateSelectIndex(4)
                                        }
                                    }
                                }
                            }
                        }
                    }

                    // Clipping control with threshold (R40, T90)
                    Column {
                        visible: root.showEnhancements
                        width: parent.width
                        spacing: 10
                        RowLayout {
                            width: parent.width
                            height: 30
                            CustomText {
                                text: qsTr("防爆音")
                                tips: qsTr("用于限制音频信号的最大音量，开启后，动态控制话筒音量，防止突发爆音")
                            }
                            Item { Layout.fillWidth: true }
                            SwitchBox {
                                id: fanbaoYinSwitch
                                objectName: "fanbaoYinSwitch"
                                onCheckedChanged: {
                                    if (root._storeSwitch("device_boom", checked))
                                        DataTrackerMgr.storeEventNow("话筒", "音频增强", "防爆音开关",
                                                                     String(checked), "software")
                                }
                                onToggled: function (on) {
                                    HIDDeviceMgr.sendMessage(HIDDeviceMgr.attrs.anti_noise, [on ? 1 : 0])
                                    root.updateSelectIndex(4)
                                }
                            }
                        }
                        Column {
                            visible: fanbaoYinSwitch.checked
                            width: parent.width
                            spacing: 6
                            CustomSlider {
                                id: fanbaoYinSlider
                                objectName: "fanbaoYinSlider"
                                property bool isManually: false
                                width: parent.width
                                height: 4
                                backgroundColor: "#000000"
                                from: -40
                                to: 0
                                stepSize: 1
                                snapToStep: true
                                formatedValueFunc: function (v) { return Math.round(v) + "dB" }
                                onPressedChanged: if (pressed) isManually = true
                                onMoved: {
                                    if (!isManually)
                                        return
                                    HIDDeviceMgr.sendMessage(HIDDeviceMgr.attrs.device_boom_value, [Math.round(value)])
                                    root.updateSelectIndex(4)
                                }
                                onChangeComplete: function (v) {
                                    ConfigMgr.setValue("device_boom_value", Math.round(v))
                                    DataTrackerMgr.storeEventNow("话筒", "音频增强", "防爆音",
                                                                 String(Math.round(v)), "software")
                                    isManually = false
                                }
                            }
                            ScaleLabels { width: parent.width }
                        }
                    }

                    // Compressor (R40, T90): software gain stage only
                    Column {
                        visible: root.showEnhancements
                        width: parent.width
                        spacing: 10
                        RowLayout {
                            width: parent.width
                            height: 30
                            CustomText {
                                text: qsTr("压缩器")
                                tips: qsTr("压缩器用于控制音频信号的动态范围，开启后，可避免音量过高导致失真或听感刺耳。")
                            }
                            Item { Layout.fillWidth: true }
                            SwitchBox {
                                id: yasuoQiSwitch
                                objectName: "yasuoQiSwitch"
                                onCheckedChanged: {
                                    if (root._storeSwitch("device_compressor", checked))
                                        DataTrackerMgr.storeEventNow("话筒", "音频增强", "压缩器开关",
                                                                     String(checked), "software")
                                }
                                onToggled: function (on) {
                                    SystemBridge.updateMonitorDevice()
                                    root.updateSelectIndex(4)
                                }
                            }
                        }
                        Column {
                            visible: yasuoQiSwitch.checked
                            width: parent.width
                            spacing: 6
                            CustomSlider {
                                id: yasuoQiSlider
                                objectName: "yasuoQiSlider"
                                property bool isManually: false
                                width: parent.width
                                height: 4
                                backgroundColor: "#000000"
                                from: -80
                                to: 0
                                stepSize: 1
                                snapToStep: true
                                formatedValueFunc: function (v) { return Math.round(v) + "dB" }
                                onPressedChanged: if (pressed) isManually = true
                                onMoved: {
                                    if (isManually)
                                        root.updateSelectIndex(4)
                                }
                                onChangeComplete: function (v) {
                                    ConfigMgr.setValue("device_compressor_value", Math.round(v))
                                    SystemBridge.updateMonitorDevice()
                                    DataTrackerMgr.storeEventNow("话筒", "音频增强", "压缩器",
                                                                 String(Math.round(v)), "software")
                                    isManually = false
                                }
                            }
                            ScaleLabels { width: parent.width }
                        }
                    }

                    // Clipping control switch (K7)
                    RowLayout {
                        visible: root.isK7
                        width: parent.width
                        height: 30
                        CustomText {
                            text: qsTr("防爆音")
                            tips: qsTr("用于限制音频信号的最大音量，开启后，动态控制话筒音量，防止突发爆音")
                        }
                        Item { Layout.fillWidth: true }
                        SwitchBox {
                            id: antiNoiseSwitch
                            objectName: "antiNoiseSwitch"
                            onCheckedChanged: {
                                if (root._storeSwitch("device_boom", checked))
                                    DataTrackerMgr.storeEventNow("话筒", "音频增强", "防爆音",
                                                                 String(checked), "software")
                            }
                            onToggled: function (on) {
                                HIDDeviceMgr.sendMessage(HIDDeviceMgr.attrs.anti_noise, [on ? 1 : 0])
                            }
                        }
                    }

                    // Equalizer entry
                    RowLayout {
                        width: parent.width
                        height: 30
                        CustomText {
                            id: eqLabel
                            text: qsTr("均衡器")
                            tips: qsTr("调节不同频率的音色，让你的声音更清晰、更有个性。")
                        }
                        Item { Layout.fillWidth: true }
                        Item {
                            objectName: "equalizerEntry"
                            // At least 100 px; a longer preset name widens it into the free room.
                            Layout.preferredWidth: Math.max(100, eqNameText.implicitWidth + 16)
                            Layout.maximumWidth: Math.max(100, parent.width - eqLabel.implicitWidth - 20)
                            Layout.preferredHeight: 25
                            Row {
                                anchors.right: parent.right
                                anchors.verticalCenter: parent.verticalCenter
                                spacing: 4
                                Text {
                                    id: eqNameText
                                    objectName: "eqNameText"
                                    width: Math.min(implicitWidth, parent.parent.width - 16)
                                    anchors.verticalCenter: parent.verticalCenter
                                    color: "#ffffff"
                                    font.pixelSize: 16
                                    elide: Text.ElideRight
                                }
                                Image {
                                    anchors.verticalCenter: parent.verticalCenter
                                    source: VxConfig.iconUrl("icons/right.svg")
                                    sourceSize.width: 12
                                    sourceSize.height: 12
                                }
                            }
                            MouseArea {
                                anchors.fill: parent
                                onClicked: {
                                    equalizerWindow.visible = true
                                    DataTrackerMgr.storeEventNow("话筒", "音频增强", "均衡器", "1", "software")
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    component ScaleLabels: Item {
        height: 16
        Text { anchors.left: parent.left; text: qsTr("高"); font.pixelSize: 12; color: "#88ffffff" }
        Text { anchors.horizontalCenter: parent.horizontalCenter; text: qsTr("中"); font.pixelSize: 12; color: "#88ffffff" }
        Text { anchors.right: parent.right; text: qsTr("低"); font.pixelSize: 12; color: "#88ffffff" }
    }

    Component.onCompleted: {
        _loadFirstCard()
        selectRowType.selectIndex = Number(ConfigMgr.getValue("audio_enhancement_index"))
        aiNoiseSwitch.checked = _bool(ConfigMgr.getValue("ai_jianzao"))
        noiseSelect2.selectIndex = Number(ConfigMgr.getValue("ai_jianzao_type"))
        const boom = _bool(ConfigMgr.getValue("device_boom"))
        fanbaoYinSwitch.checked = boom
        antiNoiseSwitch.checked = boom
        fanbaoYinSlider.value = Number(ConfigMgr.getValue("device_boom_value"))
        yasuoQiSwitch.checked = _bool(ConfigMgr.getValue("device_compressor"))
        yasuoQiSlider.value = Number(ConfigMgr.getValue("device_compressor_value"))
        _refreshEqName()
    }
}
