import QtQuick
import QtQuick.Controls
import MediaControls

// First page of the main window: the connected device and the way into the
// control page; also the firmware-upgrade screen with download, flashing,
// watchdog and result.
Item {
    id: root

    property bool isUpdateFirmware: false
    property string downloadUrl: ""
    property bool deviceConnectedState: false
    property string connectedDeviceName: ""
    // 0 updating, 1 success, 2 failed, 3 download failed
    property int upgradeStatus: 0
    property bool upgradeSucceeded: false

    // Upgrade screen parts.
    property bool progressVisible: false
    property bool resultVisible: false
    property real progressValue: 0

    property int upgradeTimeoutInterval: 60000
    property int upgradeSuccessDelay: 3000

    // The page "Get Started" pushes.
    property url controlPageUrl: Qt.resolvedUrl("MainLayout.qml")

    // Why the firmware download failed: 0 no connection, 1 the server, 2 the file.
    property int downloadFailure: 0

    readonly property string statusText: upgradeStatus === 1 ? qsTr("升级成功")
                                       : upgradeStatus === 2 ? qsTr("升级失败")
                                       : upgradeStatus === 3 ? downloadFailureText(downloadFailure)
                                       : qsTr("升级中")

    function downloadFailureText(reason) {
        switch (reason) {
        case 0: return qsTr("固件下载失败：无法连接网络")
        case 1: return qsTr("固件下载失败：服务器出错")
        default: return qsTr("固件下载失败：文件已损坏")
        }
    }

    // Network errors by their code: below 200 the connection (proxy
    // included), 2xx and 4xx the server's answer or a refused address, 3xx a
    // broken transfer; -1 a file that could not be kept.
    function downloadFailureReason(code, text) {
        const n = Number(code)
        if (String(text).indexOf("Network disconnection") >= 0 || (n > 0 && n < 200))
            return 0
        if ((n >= 200 && n < 300) || (n >= 400 && n < 500) || String(text).indexOf("Download refused") >= 0)
            return 1
        return 2
    }

    // Callbacks of a download that is no longer the current one are dropped.
    property int _downloadGeneration: 0

    Timer {
        id: upgradeTimeoutTimer
        objectName: "upgradeTimeoutTimer"
        interval: root.upgradeTimeoutInterval
        repeat: false
        onTriggered: {
            if (!root.isUpdateFirmware)
                return
            console.warn("[Upgrade] 升级超时未收到任何进度回调，判定升级失败")
            root.markUpgradeFailed()
        }
    }

    Timer {
        id: upgradeSuccessDelayTimer
        objectName: "upgradeSuccessDelayTimer"
        interval: root.upgradeSuccessDelay
        repeat: false
        onTriggered: root.showUpgradeSuccessView()
    }

    function _stackView() {
        return root.StackView.view
    }

    function _storedImagePath() {
        const path = ConfigMgr.getValue("upgradeFirmwareFilePath")
        return path === undefined || path === null ? "" : String(path)
    }

    function _showFailure(status) {
        progressVisible = false
        resultVisible = true
        upgradeStatus = status
    }

    function enterControlPage() {
        if (!deviceConnectedState)
            return
        const view = _stackView()
        if (!view)
            return
        const component = Qt.createComponent(controlPageUrl)
        if (component.status !== Component.Ready) {
            console.warn("控制页加载失败:", component.errorString())
            return
        }
        view.push(component)
    }

    function beginFirmwareUpdate(address) {
        isUpdateFirmware = true
        const view = _stackView()
        if (view && view.depth > 1)
            view.pop(null)
        downloadUrl = address === undefined || address === null ? "" : String(address)
        progressVisible = true
        resultVisible = false
        downloadFirmwareFile(downloadUrl)
    }

    function downloadFirmwareFile(address) {
        progressValue = 0
        ConfigMgr.setValue("upgradeFirmwareFilePath", "")
        const generation = ++_downloadGeneration
        if (!address) {
            // Nothing to fetch: end on the failure view instead of an endless "Updating".
            _downloadFailed("empty address", 1)
            return
        }
        upgradeStatus = 0
        upgradeSucceeded = false
        upgradeSuccessDelayTimer.stop()
        upgradeTimeoutTimer.restart()

        let target = ""
        target = NetworkMgr.downloadFile(address, function (success, response) {
            if (generation !== root._downloadGeneration)
                return
            const path = target !== "" ? target
                       : (response && response.filePath ? String(response.filePath) : "")
            if (success === false || path === "") {
                const code = response && response.error_code !== undefined ? response.error_code : -1
                const error = response && response.error ? response.error : "no file"
                root._downloadFailed(error, root.downloadFailureReason(code, error))
                return
            }
            console.log("升级包下载成功:", path)
            ConfigMgr.setValue("upgradeFirmwareFilePath", path)
            root.progressValue = 0
            root.upgradeStatus = 0
            upgradeTimeoutTimer.restart()
            HIDDeviceMgr.upgradeFirmware(path)
        }, function (bytesReceived, bytesTotal) {
            if (generation !== root._downloadGeneration)
                return
            if (bytesTotal > 0)
                root.progressValue = Math.min(1, bytesReceived / bytesTotal)
            upgradeTimeoutTimer.restart()
        }, function (errorCode, errorString) {
            if (generation !== root._downloadGeneration)
                return
            root._downloadFailed(errorString !== undefined && errorString !== "" ? errorString : errorCode,
                                 root.downloadFailureReason(errorCode, errorString))
        })
    }

    function _downloadFailed(error, reason) {
        downloadFailure = reason === undefined ? 2 : reason
        upgradeTimeoutTimer.stop()
        _showFailure(3)
        progressValue = 0
        console.warn("升级包下载失败:", typeof error === "object" ? JSON.stringify(error) : error)
    }

    function startUpgradeFirmware() {
        const path = _storedImagePath()
        if (path === "") {
            console.log("升级固件文件路径为空")
            return
        }
        isUpdateFirmware = true
        progressVisible = true
        resultVisible = false
        progressValue = 0
        upgradeStatus = 0
        upgradeSucceeded = false
        upgradeSuccessDelayTimer.stop()
        upgradeTimeoutTimer.restart()
        HIDDeviceMgr.upgradeFirmware(path)
    }

    function handleUpgradeProgress(progress, message) {
        const text = message === undefined || message === null ? "" : String(message)
        if (upgradeSucceeded) {
            console.log("[Upgrade] 已升级成功，忽略后续进度回调:", progress, text)
            return
        }
        upgradeTimeoutTimer.restart()
        if (text.indexOf("失败") >= 0 || text.indexOf("不可以") >= 0) {
            upgradeTimeoutTimer.stop()
            _showFailure(2)
            return
        }
        progressValue = progress / 100
        if (progress === 100) {
            upgradeTimeoutTimer.stop()
            upgradeSucceeded = true
            upgradeSuccessDelayTimer.restart()
        }
    }

    function showUpgradeSuccessView() {
        progressVisible = false
        resultVisible = true
        upgradeStatus = 1
    }

    function markUpgradeFailed() {
        if (upgradeSucceeded) {
            console.log("[Upgrade] 已升级成功，忽略失败请求，不覆盖成功状态")
            upgradeTimeoutTimer.stop()
            return
        }
        upgradeTimeoutTimer.stop()
        // A download still running belongs to the failed attempt.
        ++_downloadGeneration
        _showFailure(2)
    }

    function leaveUpgrade() {
        ++_downloadGeneration
        isUpdateFirmware = false
        HIDDeviceMgr.startAndConnectDevice()
    }

    function retryUpgrade() {
        if (!deviceConnectedState) {
            console.log("[Upgrade] 重试被忽略：设备未连接")
            return
        }
        progressVisible = true
        resultVisible = false
        if (downloadUrl !== "")
            downloadFirmwareFile(downloadUrl)
        else
            startUpgradeFirmware()
    }

    function handleRealDisconnect() {
        deviceConnectedState = false
        connectedDeviceName = ""
        const view = _stackView()
        if (view && view.depth > 1)
            view.pop(null)
        MessageDialogMgr.closeDialogsByKind("firmware")
    }

    function _known(value) {
        return value !== undefined && value !== null && String(value) !== "" && String(value) !== "N/A"
    }

    function handleDeviceConnected(deviceInfo, connected) {
        const name = deviceInfo ? deviceInfo["name"] : undefined
        console.log("deviceInfo:  ", name)
        if (connected) {
            if (!_known(name) || !_known(deviceInfo["sn"]))
                return
            connectedDeviceName = String(name)
            deviceConnectedState = true
            const path = _storedImagePath()
            if (isUpdateFirmware && progressVisible && progressValue < 0.05 && path !== "") {
                console.log("[Upgrade] 设备重连，自动重新触发升级:", path)
                upgradeTimeoutTimer.restart()
                // Refused while the upgrade still runs: its progress goes on.
                if (!HIDDeviceMgr.upgradeFirmware(path))
                    console.log("[Upgrade] 升级仍在进行，继续显示其进度")
            }
            return
        }
        if (isUpdateFirmware) {
            deviceConnectedState = false
            connectedDeviceName = ""
            if (upgradeSucceeded || upgradeStatus !== 0) {
                console.log("[Upgrade] 升级已到终态，断开视为刷写后设备重启:", upgradeSucceeded, upgradeStatus)
                return
            }
            if (HIDDeviceMgr.isK7()) {
                console.log("[Upgrade] K7 升级中断连，等待自动重连或 60s 超时")
                return
            }
            console.warn("[Upgrade] 非 K7 设备升级中断开，判定升级失败")
            markUpgradeFailed()
            return
        }
        if (HIDDeviceMgr.isDevicePresent()) {
            console.log("[Conn] 收到断开但设备仍在位，判定为软件层自愈重连，忽略")
            return
        }
        console.log("[Conn] 设备已不在位，判定真正拔线，立即退回欢迎页")
        handleRealDisconnect()
    }

    Connections {
        target: HIDDeviceMgr
        function onDeviceConnected(deviceInfo, connected) { root.handleDeviceConnected(deviceInfo, connected) }
        function onUpgradeFirmwareProgress(progress, message) { root.handleUpgradeProgress(progress, message) }
        function onUpgradeFirmwareSignal() { root.startUpgradeFirmware() }
    }

    MessageListener {
        messageTypes: [MessageBus.messageTypes.UPDATE_FIRMWARE]
        onMessage: function (messageType, data) { root.beginFirmwareUpdate(data) }
    }

    // The application update check goes out once the page's window has put
    // a frame on screen (at once when the page is in no window), from the
    // event loop rather than inside the frame's signal.
    property var _updateCheckWindow: null
    Connections {
        target: root._updateCheckWindow
        function onFrameSwapped() {
            root._updateCheckWindow = null
            Qt.callLater(MessageDialogMgr.startupAppUpdateCheck)
        }
    }

    function _startUpdateCheckAfterFrame() {
        if (MessageDialogMgr.appUpdateCheckStarted)
            return
        const window = root.Window.window
        if (window)
            _updateCheckWindow = window
        else
            MessageDialogMgr.startupAppUpdateCheck()
    }

    Component.onCompleted: Qt.callLater(root._startUpdateCheckAfterFrame)

    // ---- look ----

    // The free space between the shown view's title block and its box, in
    // the page's coordinates; the device's body is drawn inside it.
    readonly property Item _upgradeView: isUpdateFirmware ? upgradeLoader.item : null
    readonly property real _freeTop: 30 + (_upgradeView ? _upgradeView.titleHeight : homeTitleBlock.height)
    readonly property real _freeBottom: height - 30 - (_upgradeView ? _upgradeView.boxHeight
                                                                    : homeBox.height + homeBox.anchors.bottomMargin)

    Image {
        id: devicePicture
        objectName: "devicePicture"
        readonly property size canvas: VxConfig.devicePictureSize
        readonly property rect band: VxConfig.deviceBodyBand
        // A device picture's file holds the canvas's drawn area only; the
        // picture without a device fills the whole canvas.
        readonly property bool ofDevice: root.isUpdateFirmware || root.deviceConnectedState
        readonly property rect area: ofDevice ? VxConfig.devicePictureArea : Qt.rect(0, 0, canvas.width, canvas.height)
        // The whole canvas fits the page; in a small window it shrinks further
        // so that the body stays between the title block and the box.
        readonly property real fit: Math.max(0.05, Math.min(root.width / canvas.width, root.height / canvas.height,
                                                            (root._freeBottom - root._freeTop) / band.height))
        readonly property real canvasX: Math.round((root.width - canvas.width * fit) / 2)
        // The body's band centred in the free space when it holds it, else at
        // the canvas's own place.
        readonly property real canvasY: {
            const natural = (root.height - canvas.height * fit) / 2
            const bandTop = natural + band.y * fit, bandBottom = bandTop + band.height * fit
            if (bandTop >= root._freeTop && bandBottom <= root._freeBottom)
                return Math.round(natural)
            return Math.round((root._freeTop + root._freeBottom) / 2 - (band.y + band.height / 2) * fit)
        }
        width: area.width * fit
        height: area.height * fit
        x: canvasX + area.x * fit
        y: canvasY + area.y * fit
        fillMode: Image.PreserveAspectFit
        smooth: true
        mipmap: true
        source: {
            HIDDeviceMgr.deviceDPID
            if (root.isUpdateFirmware)
                return VxConfig.getDeviceImage(1)
            if (root.deviceConnectedState)
                return VxConfig.getDeviceImage(0)
            return VxConfig.iconUrl("icons/home_img.png")
        }
    }

    readonly property string titleText: deviceConnectedState ? HIDDeviceMgr.deviceName
                                                             : qsTr("连接你的 VEXO 设备")

    Item {
        id: homeView
        objectName: "homeView"
        anchors.fill: parent
        anchors.margins: 30
        visible: !root.isUpdateFirmware

        Column {
            id: homeTitleBlock
            anchors.top: parent.top
            anchors.left: parent.left
            anchors.right: parent.right
            spacing: 30

            Image {
                source: VxConfig.iconUrl("icons/vexo.svg")
                anchors.horizontalCenter: parent.horizontalCenter
            }
            Column {
                width: parent.width
                spacing: 10
                Text {
                    objectName: "homeTitle"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WordWrap
                    color: "#ffffff"
                    font.pixelSize: 35
                    font.bold: true
                    text: root.titleText
                }
                Text {
                    objectName: "connectedLabel"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    color: "#ffffff"
                    font.pixelSize: 20
                    visible: root.deviceConnectedState
                    text: qsTr("已连接")
                }
            }
        }

        Item {
            id: homeBox
            objectName: "homeBox"
            width: 500
            height: 100
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 20

            Text {
                objectName: "descriptionText"
                anchors.fill: parent
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                wrapMode: Text.WordWrap
                color: "#ffffff"
                font.pixelSize: 20
                visible: !root.deviceConnectedState
                text: qsTr("VEXO Velmora 可将你的兼容设备变身为强大中枢\n支持低延迟混音，体验高清音质，享受每一次声音表达")
            }
            VxButton {
                objectName: "getStartedButton"
                anchors.centerIn: parent
                height: 50
                leftPadding: 40
                rightPadding: 40
                type: 0
                visible: root.deviceConnectedState
                text: qsTr("开启高清音质之旅")
                onClicked: root.enterControlPage()
            }
        }
    }

    // The upgrade screen is built the first time it shows, then kept: the
    // first frame does not wait for a screen that is hidden.
    onIsUpdateFirmwareChanged: if (isUpdateFirmware) upgradeLoader.active = true

    Loader {
        id: upgradeLoader
        anchors.fill: parent
        anchors.margins: 30
        active: false
        visible: root.isUpdateFirmware

        sourceComponent: Component {
            Item {
                id: upgradeView
                objectName: "upgradeView"
                readonly property real titleHeight: upgradeTitleBlock.height
                readonly property real boxHeight: upgradeBox.height + upgradeBox.anchors.bottomMargin

                Column {
                    id: upgradeTitleBlock
                    anchors.top: parent.top
                    anchors.left: parent.left
                    anchors.right: parent.right
                    spacing: 30

                    Image {
                        source: VxConfig.iconUrl("icons/vexo.svg")
                        anchors.horizontalCenter: parent.horizontalCenter
                    }
                    Text {
                        objectName: "upgradeTitle"
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.WordWrap
                        color: "#ffffff"
                        font.pixelSize: 35
                        font.bold: true
                        text: root.titleText
                    }
                }

                Item {
                    id: upgradeBox
                    objectName: "upgradeBox"
                    width: Math.min(500, parent.width)
                    // Grows upwards when its texts wrap.
                    height: Math.max(150, upgradeColumn.height)
                    anchors.horizontalCenter: parent.horizontalCenter
                    anchors.bottom: parent.bottom
                    anchors.bottomMargin: 20

                    Column {
                        id: upgradeColumn
                        width: parent.width
                        spacing: 13

                        Text {
                            objectName: "statusText"
                            width: parent.width
                            horizontalAlignment: Text.AlignHCenter
                            wrapMode: Text.WordWrap
                            color: "#ffffff"
                            font.pixelSize: 20
                            text: root.statusText
                        }

                        CustomProgress {
                            objectName: "upgradeProgress"
                            width: parent.width - 60
                            anchors.horizontalCenter: parent.horizontalCenter
                            visible: root.progressVisible
                            value: root.progressValue
                            mainText.wrapMode: Text.WordWrap
                            mainText.text: {
                                HIDDeviceMgr.deviceDPID
                                return HIDDeviceMgr.isK7()
                                        ? qsTr("请不要断开设备连接或关闭应用。\n升级期间监听比灯亮属于正常自检，不会修改设置。")
                                        : qsTr("请不要断开设备连接或关闭应用")
                            }
                        }

                        Item { width: 1; height: 7; visible: root.resultVisible }

                        Row {
                            objectName: "resultView"
                            anchors.horizontalCenter: parent.horizontalCenter
                            spacing: 20
                            visible: root.resultVisible

                            VxButton {
                                objectName: "cancelButton"
                                height: 40
                                leftPadding: 30
                                rightPadding: 30
                                type: 1
                                visible: root.upgradeStatus === 2 || root.upgradeStatus === 3
                                text: qsTr("取消")
                                onClicked: root.leaveUpgrade()
                            }
                            VxButton {
                                objectName: "okButton"
                                height: 40
                                leftPadding: 30
                                rightPadding: 30
                                type: 0
                                visible: root.upgradeStatus === 1
                                text: qsTr("确定")
                                onClicked: root.leaveUpgrade()
                            }
                            VxButton {
                                objectName: "retryButton"
                                height: 40
                                leftPadding: 30
                                rightPadding: 30
                                type: 0
                                visible: root.upgradeStatus === 2 || root.upgradeStatus === 3
                                text: qsTr("重试")
                                onClicked: root.retryUpgrade()
                            }
                        }
                    }
                }
            }
        }
    }
}
