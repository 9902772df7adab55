import QtQuick
import QtQuick.Controls
import MediaControls
import VEXOVelmoraSystemBridge

// Control page: the routing mixer beside the device drawer. Opens the
// automatic-gain window, turns the lights off while the display sleeps and
// opens the firmware-check gate while it exists.
Item {
    id: root

    // The automatic-gain window created last, or null.
    property var autoGainWindow: null
    // The power-event monitor was started and the screen handler attached.
    property bool screenPowerMonitor: false
    property alias deviceSettingsDrawer: drawerPanel
    property alias mainSettings: mixer
    property alias deviceSettings: deviceSettings

    // Document created for an automatic-gain request.
    property string autoGainWindowName: "AutoGainWindow"

    function _isOn(value) {
        return value === true || value === 1 || value === "true"
    }

    function _autoGainWindowShown() {
        return autoGainWindow !== null && autoGainWindow !== undefined && autoGainWindow.visible === true
               && autoGainWindow.closing !== true
    }

    function openAutoGainWindow() {
        if (_autoGainWindowShown())
            return
        const window = VxConfig.createWindow(autoGainWindowName, root)
        autoGainWindow = window ? window : null
    }

    function startScreenPowerMonitor() {
        if (!_isOn(ConfigMgr.getValue("color_bg_other_close_lighting")) || screenPowerMonitor)
            return
        screenPowerMonitor = true
        SystemBridge.startPowerEventMonitor()
        SystemBridge.screenPowerStateChanged.connect(handleScreenPowerState)
    }

    function handleScreenPowerState(screenOn) {
        console.log("屏幕状态改变:", screenOn)
        if (!_isOn(ConfigMgr.getValue("color_bg_other_close_lighting")))
            return
        if (HIDDeviceMgr.isK7()) {
            const brightness = Number(ConfigMgr.getValue("color_bg_other_brightness"))
            // Rounded as the lighting tab sends it: 0.29 * 100 is 28.999...
            HIDDeviceMgr.sendMessageNow(HIDDeviceMgr.attrs.rgb_light_brightness,
                                        [screenOn ? Math.round(brightness * 100) : 0])
        } else if (HIDDeviceMgr.isR40() || HIDDeviceMgr.isT90()) {
            HIDDeviceMgr.sendMessageNow(HIDDeviceMgr.attrs.other_light_off, [screenOn ? 0 : 1])
        } else {
            console.log("[ScreenPowerMonitor] 当前设备型号未识别，跳过自动关灯指令")
        }
    }

    MessageListener {
        messageTypes: [MessageBus.messageTypes.UPDATE_AUTO_GAIN,
                       MessageBus.messageTypes.SCREEN_POWER_STATE_CHANGED]
        onMessage: function (messageType, data) {
            if (messageType === MessageBus.messageTypes.UPDATE_AUTO_GAIN) {
                if (data === 1 || data === true)
                    root.openAutoGainWindow()
            } else {
                console.log("屏幕状态开关改变:", data)
                root.startScreenPowerMonitor()
            }
        }
    }

    MainSettings {
        id: mixer
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.right: drawerPanel.left
    }

    Rectangle {
        id: drawerPanel
        objectName: "deviceSettingsDrawer"

        property bool isOpen: false
        function open() { isOpen = true }
        function close() { isOpen = false }

        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        width: isOpen ? 450 : 0
        // Closed, it shows nothing: out of the scene graph, so the frames of
        // the running meters do not walk its content.
        visible: width > 0
        color: "#181818"
        clip: true

        Behavior on width {
            NumberAnimation { duration: 200; easing.type: Easing.OutCubic }
        }

        DeviceSettings {
            id: deviceSettings
            drawer: drawerPanel
            // Laid out at the open width so the content does not reflow while sliding.
            anchors.left: parent.left
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            anchors.topMargin: 20
            anchors.bottomMargin: 20
            width: 450
        }
    }

    // Prompts leave the open drawer's back button free.
    readonly property rect _backButtonRect: {
        drawerPanel.width
        width
        height
        const b = deviceSettings.backButton
        if (drawerPanel.width <= 0 || !b.visible)
            return Qt.rect(0, 0, 0, 0)
        const p = b.mapToItem(null, 0, 0)
        return Qt.rect(p.x, p.y, b.width, b.height)
    }
    on_BackButtonRectChanged: MessageDialogMgr.promptAvoid = _backButtonRect

    Component.onCompleted: {
        startScreenPowerMonitor()
        MessageDialogMgr.controlPageActive = true
        MessageDialogMgr.checkFirmwareIfReady()
    }

    Component.onDestruction: {
        MessageDialogMgr.promptAvoid = Qt.rect(0, 0, 0, 0)
        MessageDialogMgr.controlPageActive = false
        if (screenPowerMonitor)
            SystemBridge.screenPowerStateChanged.disconnect(handleScreenPowerState)
    }
}
