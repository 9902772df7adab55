import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import MediaControls
import VEXOVelmoraSystemBridge

// Knob hotkey, firmware, sample rate, indicator and factory reset cards.
Item {
    id: root

    // True only while the tab itself writes the URL / key field.
    property bool isUpdating: false
    property bool isUpdatingByKey: false

    // Time the audio system gets to present the device before the rate is read again.
    property int rateRefreshInterval: 500

    property var _resetWindow: null
    // Set while the page, not the user, moves the rate box.
    property bool _settingRate: true

    readonly property bool _isK7: HIDDeviceMgr.isK7()
    readonly property bool _isR40: HIDDeviceMgr.isR40()

    focus: true

    // ---- hotkey ----

    // A device name kept on one line when the state text wraps.
    function _unbroken(name) {
        return String(name).replace(/ /g, "\u00a0")
    }

    function hotkeyKeyName(key, modifiers) {
        if (key >= Qt.Key_A && key <= Qt.Key_Z)
            return String.fromCharCode(key)
        if (key >= Qt.Key_0 && key <= Qt.Key_9)
            return (modifiers & Qt.KeypadModifier) ? "" : String.fromCharCode(key)
        if (key >= Qt.Key_F1 && key <= Qt.Key_F12)
            return "F" + (key - Qt.Key_F1 + 1)
        switch (key) {
        case Qt.Key_Space: return "Space"
        case Qt.Key_Enter: return "Enter"
        case Qt.Key_Return: return "Return"
        case Qt.Key_Tab:
        case Qt.Key_Backtab: return "Tab"
        case Qt.Key_Escape: return "Esc"
        case Qt.Key_Backspace: return "Backspace"
        case Qt.Key_Delete: return "Delete"
        case Qt.Key_Insert: return "Insert"
        case Qt.Key_Home: return "Home"
        case Qt.Key_End: return "End"
        case Qt.Key_PageUp: return "PageUp"
        case Qt.Key_PageDown: return "PageDown"
        case Qt.Key_Left: return "Left"
        case Qt.Key_Right: return "Right"
        case Qt.Key_Up: return "Up"
        case Qt.Key_Down: return "Down"
        // Names the key simulator knows; a bare "+" would also clash with the joiner.
        case Qt.Key_Minus: return "Minus"
        case Qt.Key_Plus: return "Plus"
        case Qt.Key_Equal: return "Equal"
        case Qt.Key_BracketLeft: return "["
        case Qt.Key_BracketRight: return "]"
        case Qt.Key_Backslash: return "\\"
        case Qt.Key_Semicolon: return ";"
        case Qt.Key_Apostrophe: return "'"
        case Qt.Key_Comma: return ","
        case Qt.Key_Period: return "."
        case Qt.Key_Slash: return "/"
        default: return ""
        }
    }

    // Held modifiers by their stored names (Command, Option, Shift, Control), then the key.
    function hotkeyString(key, modifiers) {
        const names = []
        if (modifiers & Qt.ControlModifier)
            names.push("Command")
        if (modifiers & Qt.AltModifier)
            names.push("Option")
        if (modifiers & Qt.ShiftModifier)
            names.push("Shift")
        if (modifiers & Qt.MetaModifier)
            names.push("Control")
        const keyName = hotkeyKeyName(key, modifiers)
        if (keyName !== "")
            names.push(keyName)
        return names.join("+")
    }

    // The stored hotkey as the desktop names its keys: Ctrl for "Command",
    // Alt for "Option", Super for "Control".
    function hotkeyShownText(stored) {
        const text = stored === undefined || stored === null ? "" : String(stored)
        if (text === "")
            return ""
        const shown = { "Command": "Ctrl", "Option": "Alt", "Control": "Super" }
        return text.split("+").map(function (part) {
            return shown.hasOwnProperty(part) ? shown[part] : part
        }).join("+")
    }

    function _captureKey(event) {
        event.accepted = true
        const combo = hotkeyString(event.key, event.modifiers)
        if (combo === "")
            return
        isUpdatingByKey = true
        keyField.text = hotkeyShownText(combo)
        isUpdatingByKey = false
        ConfigMgr.setValue(ConfigMgr.keys.general_hotkey_value_key, combo)
        console.log("捕获到的快捷键:", combo)
    }

    function _keyTextRule() {
        if (isUpdatingByKey)
            return
        const text = keyField.text
        if (/[\u4e00-\u9fff]/.test(text)) {
            isUpdatingByKey = true
            keyField.text = ""
            isUpdatingByKey = false
            console.log("清空中文字符:", text)
        } else if (text !== "" && text.indexOf("+") < 0) {
            isUpdatingByKey = true
            keyField.text = ""
            isUpdatingByKey = false
            console.log("清空非法输入:", text)
        }
    }

    function _urlTextRule() {
        if (isUpdating)
            return
        const text = urlField.text
        if (text === "") {
            ConfigMgr.setValue(ConfigMgr.keys.general_hotkey_value_url, "")
            return
        }
        const cursor = urlField.cursorPosition
        let result = text.replace(/\s/g, "")
        const removed = text.length - result.length
        const lower = result.toLowerCase()
        let prefixed = false
        if (result !== "" && !lower.startsWith("http://") && !lower.startsWith("https://")) {
            result = "http://" + result
            prefixed = true
        }
        if (result !== text) {
            isUpdating = true
            urlField.text = result
            urlField.cursorPosition = prefixed ? Math.min(cursor + 7, result.length)
                                               : Math.max(0, Math.min(cursor - removed, result.length))
            isUpdating = false
        }
        ConfigMgr.setValue(ConfigMgr.keys.general_hotkey_value_url, result)
    }

    function _onHotkeyChoice(button) {
        if (!button || _reloading)
            return
        const position = button.position
        ConfigMgr.setValue(ConfigMgr.keys.general_hotkey_type, position)
        DataTrackerMgr.storeEventNow("通用", "热键", "旋钮按键", String(position), "software")
    }

    // ---- sample rate ----

    function currentRate() {
        const name = HIDDeviceMgr.getDeviceName()
        if (name !== "N/A") {
            const rate = SystemBridge.GetDeviceCurrentRateKHz(String(name))
            if (rate)
                return String(rate)
        }
        return String(ConfigMgr.getValue(ConfigMgr.keys.general_rate))
    }

    // The rate the user picked, until the refresh after the audio system's answer.
    property string _askedRate: ""
    property bool _rateAnswered: false
    // A pick the device did not take: the rate asked for and the one in force.
    property string refusedRate: ""
    property string rateInForce: ""

    function refreshRate() {
        const current = currentRate()
        _settingRate = true
        rateBox.currentIndex = ConfigMgr.rate_list.indexOf(current)
        _settingRate = false
        if (_askedRate === "" || !_rateAnswered)
            return
        const name = HIDDeviceMgr.getDeviceName()
        const reported = name !== "N/A" ? SystemBridge.GetDeviceCurrentRateKHz(String(name)) : ""
        if (reported && String(reported) !== _askedRate) {
            // What the device runs at is what is stored.
            refusedRate = _askedRate
            rateInForce = String(reported)
            ConfigMgr.setValue(ConfigMgr.keys.general_rate, rateInForce)
        }
        _askedRate = ""
        _rateAnswered = false
    }

    function _onRatePicked(index, text) {
        if (_settingRate || index < 0 || index >= ConfigMgr.rate_list.length)
            return
        const rate = ConfigMgr.rate_list[index]
        const name = String(HIDDeviceMgr.getDeviceName())
        _askedRate = String(rate)
        _rateAnswered = false
        refusedRate = ""
        console.log("Sample rate selected:", index, rate, "for device:", name)
        ConfigMgr.setValue(ConfigMgr.keys.general_rate, rate)
        DataTrackerMgr.storeEventNow("通用", "通用", "采样率", text, "software")
        // Rounded: 44.1 * 1000 is 44100.00000000001.
        SystemBridge.SetDeviceSampleRateAsync(name, Math.round(Number(rate) * 1000))
    }

    Timer {
        id: rateRefreshTimer
        objectName: "rateRefreshTimer"
        interval: root.rateRefreshInterval
        repeat: false
        onTriggered: root.refreshRate()
    }

    Connections {
        target: SystemBridge
        function onDeviceSampleRateChanged(deviceName, sampleRate, success) {
            if (success)
                console.log("SetDeviceSampleRateAsync ok:", deviceName, sampleRate)
            else
                console.warn("SetDeviceSampleRateAsync failed:", deviceName, sampleRate)
            root._rateAnswered = true
            rateRefreshTimer.restart()
        }
    }

    Connections {
        target: HIDDeviceMgr
        function onDeviceConnected(deviceInfo, connected) {
            rateRefreshTimer.restart()
        }
    }

    // ---- firmware ----

    function _onFirmwareButton() {
        if (MessageDialogMgr.firmwareUpdateStat === 3) {
            // Read first: the disconnection clears the address.
            const url = MessageDialogMgr.firmwareDownloadUrl
            HIDDeviceMgr.stopAndDisconnectDevice()
            MessageBus.publishUpdateFirmware(url)
        } else {
            MessageDialogMgr.checkFirmwareUpdate({ showDialog: false })
        }
    }

    // ---- indicator and reset ----

    function _onIndicatorChanged(checked) {
        if (_reloading)
            return
        const stored = ConfigMgr.getValue(ConfigMgr.keys.color_bg_other_lighting)
        if (checked === (stored === true || stored === "true"))
            return
        ConfigMgr.setValue(ConfigMgr.keys.color_bg_other_lighting, checked)
        DataTrackerMgr.storeEventNow("通用", "通用", "指示灯", checked ? "true" : "false", "software")
    }

    function openResetWindow() {
        console.log("恢复出厂")
        _resetWindow = VxConfig.createWindow("ResetWindow", root)
        DataTrackerMgr.storeEventNow("通用", "通用", "恢复出厂", "1", "software")
    }

    MessageListener {
        messageTypes: [MessageBus.messageTypes.UPDATE_OTHER_LIGHT_OFF]
        onMessage: function (messageType, data) {
            indicatorSwitch.checked = Number(data) === 1
        }
    }

    // Set while the shown values are read again after a reset: nothing is
    // stored or recorded then.
    property bool _reloading: false

    // The hotkey choice, URL, key and indicator as stored.
    function showStoredValues() {
        const type = Number(ConfigMgr.getValue(ConfigMgr.keys.general_hotkey_type))
        const buttons = hotkeyGroup.buttons
        if (type >= 0 && type < buttons.length)
            buttons[type].checked = true
        urlField.text = String(ConfigMgr.getValue(ConfigMgr.keys.general_hotkey_value_url))
        keyField.text = hotkeyShownText(ConfigMgr.getValue(ConfigMgr.keys.general_hotkey_value_key))
        const stored = ConfigMgr.getValue(ConfigMgr.keys.color_bg_other_lighting)
        indicatorSwitch.checked = stored === true || stored === "true"
    }

    // After a factory reset or a switch of device scope the tab shows the
    // stored values at once.
    MessageListener {
        messageTypes: [MessageBus.messageTypes.UPDATE_CONFIG_MESSAGE]
        onMessage: function (messageType, data) {
            root._reloading = true
            root.showStoredValues()
            appBox.showStored()
            root._reloading = false
        }
    }

    Component.onCompleted: {
        console.log("GeneralTab 已加载")
        root.forceActiveFocus()
        showStoredValues()
        MessageDialogMgr.checkFirmwareUpdate({ showDialog: false })
        refreshRate()
    }

    ButtonGroup {
        id: hotkeyGroup
        exclusive: true
        buttons: [row0.radio, row1.radio, row2.radio, row3.radio, row4.radio]
        onCheckedButtonChanged: root._onHotkeyChoice(checkedButton)
    }

    component ChoiceRow: Item {
        id: row
        property alias radio: radioButton
        property int position: 0
        property string label: ""
        property bool elideLabel: false
        // Width of the label slot; rows with a control share one.
        property real labelWidth: 70
        readonly property real labelImplicitWidth: labelText.implicitWidth
        default property alias control: slot.data

        width: parent ? parent.width : 0
        height: 35

        Item {
            id: radioBox
            width: 16
            height: 16
            anchors.verticalCenter: parent.verticalCenter
            CustomRadioButton {
                id: radioButton
                property int position: row.position
                anchors.fill: parent
            }
        }
        Image {
            id: picture
            anchors.left: radioBox.right
            anchors.leftMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            width: 20
            height: 20
            fillMode: Image.PreserveAspectFit
            source: VxConfig.iconUrl("icons/app" + (row.position + 1) + ".svg")
        }
        Text {
            id: labelText
            anchors.left: picture.right
            anchors.leftMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            width: slot.children.length > 0 ? row.labelWidth : row.width - x
            text: row.label
            color: "#ffffff"
            font.pixelSize: 16
            elide: row.elideLabel ? Text.ElideRight : Text.ElideNone
        }
        Item {
            id: slot
            anchors.left: labelText.right
            anchors.leftMargin: 8
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            height: 32
        }
    }

    component InputField: TextField {
        id: field
        property string hint: ""
        anchors.fill: parent
        color: "#ffffff"
        font.pixelSize: 14
        leftPadding: 10
        rightPadding: 10
        topPadding: 0
        bottomPadding: 0
        verticalAlignment: TextInput.AlignVCenter
        background: Rectangle {
            color: "transparent"
            radius: 6
            border.width: 1
            border.color: Qt.rgba(1, 1, 1, 0.5)
            Text {
                anchors.left: parent.left
                anchors.leftMargin: 10
                anchors.right: parent.right
                anchors.rightMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                elide: Text.ElideRight
                text: field.hint
                color: "#808080"
                font.pixelSize: 14
                visible: !field.activeFocus && field.text === ""
            }
        }
    }

    ScrollView {
        id: scroll
        anchors.fill: parent
        contentWidth: availableWidth
        // The cards end left of a shown scroll bar.
        rightPadding: generalBar.visible && generalBar.size < 1 ? generalBar.width + 4 : 0
        background: null
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
        ScrollBar.vertical: ScrollBar {
            id: generalBar
            parent: scroll
            x: scroll.width - width
            height: scroll.availableHeight
            policy: root._isK7 ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff
            contentItem: Rectangle {
                implicitWidth: 8
                radius: 2.5
                color: "#808080"
                opacity: parent && parent.active ? 1 : 0.5
            }
        }

        Column {
            width: scroll.availableWidth
            spacing: 0

            // Knob hotkey (K7)
            Column {
                width: parent.width
                spacing: 5
                visible: root._isK7

                Text {
                    text: qsTr("热键")
                    color: "#ffffff"
                    opacity: 0.5
                    font.pixelSize: 14
                }

                Rectangle {
                    width: parent.width
                    height: 280
                    radius: 6
                    color: "#242424"

                    Column {
                        anchors.fill: parent
                        anchors.margins: 20
                        spacing: 10

                        CustomText {
                            text: qsTr("旋钮按键")
                            textPpixelSize: 16
                            tips: qsTr("当VEXO Velmora 在后台运行时，双击旋钮可执行自定义功能。")
                        }

                        Column {
                            id: choiceRows
                            width: parent.width
                            spacing: 8
                            // The labels beside a control share the widest one's width (70 px at
                            // least), leaving the controls 180 px at least.
                            readonly property real labelWidth: Math.max(70, Math.min(width - 52 - 8 - 180,
                                Math.max(row0.labelImplicitWidth, row1.labelImplicitWidth, row2.labelImplicitWidth)))

                            ChoiceRow {
                                id: row0
                                labelWidth: choiceRows.labelWidth
                                position: 0
                                label: qsTr("App")
                                CustomComAppBox {
                                    id: appBox
                                    objectName: "appBox"
                                    anchors.fill: parent
                                }
                            }
                            ChoiceRow {
                                id: row1
                                labelWidth: choiceRows.labelWidth
                                position: 1
                                label: qsTr("URL")
                                InputField {
                                    id: urlField
                                    objectName: "urlField"
                                    hint: qsTr("请输入URL")
                                    onTextChanged: root._urlTextRule()
                                }
                            }
                            ChoiceRow {
                                id: row2
                                labelWidth: choiceRows.labelWidth
                                position: 2
                                label: qsTr("热键")
                                elideLabel: true
                                InputField {
                                    id: keyField
                                    objectName: "keyField"
                                    hint: qsTr("请输入键位")
                                    Keys.onPressed: function (event) { root._captureKey(event) }
                                    onTextChanged: root._keyTextRule()
                                }
                            }
                            ChoiceRow {
                                id: row3
                                position: 3
                                label: qsTr("系统截图")
                            }
                            ChoiceRow {
                                id: row4
                                position: 4
                                label: qsTr("系统录屏")
                            }
                        }
                    }
                }

                Item { width: 1; height: 5 }
            }

            // Firmware
            Column {
                width: parent.width
                spacing: 5

                Text {
                    text: qsTr("通用")
                    color: "#ffffff"
                    opacity: 0.5
                    font.pixelSize: 14
                }

                Rectangle {
                    id: firmwareCard
                    width: parent.width
                    height: Math.max(90, firmwareRow.implicitHeight + 40)
                    radius: 6
                    color: "#242424"

                    RowLayout {
                        id: firmwareRow
                        anchors.fill: parent
                        anchors.margins: 20
                        spacing: 10

                        Item {
                            Layout.preferredWidth: 20
                            Layout.preferredHeight: 20
                            Layout.alignment: Qt.AlignTop
                            Layout.topMargin: 5
                            CustomStatBox {
                                objectName: "firmwareStat"
                                anchors.fill: parent
                                stat: MessageDialogMgr.firmwareUpdateStat
                            }
                        }

                        Column {
                            Layout.fillWidth: true
                            Layout.alignment: Qt.AlignVCenter
                            spacing: 2
                            TextMetrics {
                                id: nameMetrics
                                font.pixelSize: 16
                                text: HIDDeviceMgr.deviceName
                            }
                            Text {
                                objectName: "firmwareStateText"
                                width: parent.width
                                // Translated texts stay in the binding so a language change remakes them.
                                text: {
                                    const stat = MessageDialogMgr.firmwareUpdateStat
                                    if (stat === 1)
                                        return qsTr("正在检测更新")
                                    if (stat === 0) {
                                        // The name stays on one line where the space beside the button holds it.
                                        const name = HIDDeviceMgr.deviceName
                                        return (nameMetrics.advanceWidth <= width ? root._unbroken(name) : name)
                                               + " " + qsTr("当前已是最新版本")
                                    }
                                    if (stat === 2)
                                        return qsTr("固件更新检查失败，请检查网络后重试")
                                    return stat === 3 ? qsTr("有固件可升级") : ""
                                }
                                color: "#ffffff"
                                font.pixelSize: 16
                                wrapMode: Text.WordWrap
                            }
                            Text {
                                objectName: "firmwareVersionText"
                                width: parent.width
                                text: HIDDeviceMgr.deviceVersion
                                color: "#ffffff"
                                font.pixelSize: 16
                                wrapMode: Text.WordWrap
                            }
                        }

                        BwButton {
                            id: firmwareButton
                            objectName: "firmwareButton"
                            Layout.preferredHeight: 30
                            Layout.alignment: Qt.AlignVCenter
                            topInset: 0
                            bottomInset: 0
                            topPadding: 7
                            bottomPadding: 7
                            leftPadding: 16
                            rightPadding: 16
                            text: MessageDialogMgr.firmwareUpdateStat === 3 ? qsTr("立即更新")
                                : MessageDialogMgr.firmwareUpdateStat === 2 ? qsTr("重试") : qsTr("检查更新")
                            enabled: MessageDialogMgr.firmwareUpdateStat !== 1
                            onClicked: root._onFirmwareButton()
                        }
                    }
                }
            }

            // Sample rate (K7)
            Item {
                width: parent.width
                height: Math.max(60, rateTexts.implicitHeight + 30) + 10
                visible: root._isK7

                Rectangle {
                    anchors.fill: parent
                    anchors.topMargin: 10
                    radius: 6
                    color: "#242424"

                    Column {
                        id: rateTexts
                        anchors.left: parent.left
                        anchors.leftMargin: 20
                        anchors.right: rateBox.left
                        anchors.rightMargin: 10
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 4

                        Text {
                            objectName: "rateLabel"
                            width: parent.width
                            wrapMode: Text.WordWrap
                            lineHeight: 0.9
                            text: qsTr("采样率")
                            color: "#ffffff"
                            font.pixelSize: 16
                        }
                        Text {
                            objectName: "rateNote"
                            width: parent.width
                            visible: root.refusedRate !== ""
                            wrapMode: Text.WordWrap
                            text: qsTr("设备不支持 %1 kHz，当前为 %2 kHz").arg(root.refusedRate).arg(root.rateInForce)
                            color: "#ff6b6b"
                            font.pixelSize: 13
                        }
                    }

                    CustomComboBox {
                        id: rateBox
                        objectName: "rateBox"
                        anchors.right: parent.right
                        anchors.rightMargin: 20
                        anchors.verticalCenter: parent.verticalCenter
                        width: 130
                        height: 30
                        model: ConfigMgr.rate_list.map(function (r) { return r + " kHz" })
                        onItemSelected: function (index, text) { root._onRatePicked(index, text) }
                    }
                }
            }

            // Indicator (R40)
            Item {
                width: parent.width
                height: 70
                visible: root._isR40

                Rectangle {
                    anchors.fill: parent
                    anchors.topMargin: 10
                    radius: 6
                    color: "#242424"

                    Text {
                        anchors.left: parent.left
                        anchors.leftMargin: 20
                        anchors.verticalCenter: parent.verticalCenter
                        text: qsTr("指示灯")
                        color: "#ffffff"
                        font.pixelSize: 16
                    }

                    SwitchBox {
                        id: indicatorSwitch
                        objectName: "indicatorSwitch"
                        anchors.right: parent.right
                        anchors.rightMargin: 20
                        anchors.verticalCenter: parent.verticalCenter
                        onCheckedChanged: root._onIndicatorChanged(checked)
                        onToggled: function (checked) {
                            HIDDeviceMgr.sendMessage(HIDDeviceMgr.attrs.other_light_off, [checked ? 1 : 0])
                        }
                    }
                }
            }

            // Factory reset
            Item {
                width: parent.width
                height: 70

                Rectangle {
                    id: resetCard
                    anchors.fill: parent
                    anchors.topMargin: 10
                    radius: 6
                    color: "#242424"

                    Text {
                        anchors.left: parent.left
                        anchors.leftMargin: 20
                        anchors.verticalCenter: parent.verticalCenter
                        text: qsTr("恢复出厂")
                        color: "#ffffff"
                        font.pixelSize: 16
                    }

                    MouseArea {
                        objectName: "resetArea"
                        anchors.fill: parent
                        hoverEnabled: true
                        cursorShape: Qt.PointingHandCursor
                        onEntered: resetCard.color = "#383838"
                        onExited: resetCard.color = "#242424"
                        onClicked: root.openResetWindow()
                    }
                }
            }
        }
    }
}
