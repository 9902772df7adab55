import QtQuick
import QtQuick.Controls
import MediaControls
import VEXOVelmoraHIDHotplug
import VEXOVelmoraSystemBridge
import VEXOVelmoraTranslation
import VEXOVelmoraUpdateSupport

// The main window: more menu in the title bar, the page stack, start-up
// actions and the knob hotkey.
WindowFrame {
    id: windowFrame

    title: qsTr("VEXO Velmora")
    visible: true

    // Opened by the knob when no application is chosen.
    property string homePageUrl: ServerConfig.webUrl

    // Set once the content is built; pages use their StackView.view instead.
    property StackView pageStack: null

    readonly property int knobDoubleTapMsgId: 0x8003

    // Menu rows, in order: help, support, settings.
    function runMenuRow(row) {
        switch (row) {
        case 0:
            console.log("打开帮助")
            Qt.openUrlExternally(TranslationManager.getCurrentLanguageIndex() === 0
                                 ? NetworkMgr.help_url : NetworkMgr.help_url_en)
            break
        case 1:
            if (!_customerWindow)
                _customerWindow = _createSubWindow("CustomerWindow.qml", _subWindowParent)
            _showWindow(_customerWindow)
            break
        case 2:
            if (!_settingsWindow)
                _settingsWindow = _createSubWindow("SettingsWindow.qml", _subWindowParent)
            _showWindow(_settingsWindow)
            break
        }
    }

    // Built when first shown, then kept.
    property var _customerWindow: null
    property var _settingsWindow: null
    property var _subWindowParent: null

    function _showWindow(window) {
        if (window)
            window.visible = true
    }

    // The support and settings windows live as long as the main window once built.
    function _createSubWindow(fileName, parent) {
        const component = Qt.createComponent(Qt.resolvedUrl(fileName))
        if (component.status !== Component.Ready) {
            console.warn("创建 Window 失败:", component.errorString())
            return null
        }
        return component.createObject(parent, { visible: false })
    }

    function _isEmpty(value) {
        return value === undefined || value === null || String(value) === ""
    }

    function _openHomePage() {
        Qt.openUrlExternally(homePageUrl)
    }

    function runKnobHotkey() {
        const type = Number(ConfigMgr.getValue("general_hotkey_type"))
        switch (type) {
        case 0: {
            const stored = ConfigMgr.getValue("general_hotkey_value_app")
            if (_isEmpty(stored)) {
                _openHomePage()
                break
            }
            let entry
            try {
                entry = JSON.parse(String(stored))
            } catch (e) {
                console.error("快捷键应用解析失败:", e)
                break
            }
            const path = entry ? entry.executablePath : undefined
            if (_isEmpty(path))
                _openHomePage()
            else
                SystemBridge.openApplication(String(path))
            break
        }
        case 1: {
            const url = ConfigMgr.getValue("general_hotkey_value_url")
            if (!_isEmpty(url))
                Qt.openUrlExternally(String(url))
            break
        }
        case 2: {
            const key = ConfigMgr.getValue("general_hotkey_value_key")
            if (!_isEmpty(key))
                SystemBridge.simulateKeyPress(String(key))
            break
        }
        case 3:
            SystemBridge.takeScreenshot()
            break
        case 4:
            SystemBridge.startScreenRecording()
            break
        default:
            break
        }
    }

    // Connected for the life of the window; the frame's only child is its content.
    property Connections _knobConnection: Connections {
        target: HIDHotplugManager
        function onPriMsgCallback(msgid, value) {
            if (Number(msgid) === windowFrame.knobDoubleTapMsgId)
                windowFrame.runKnobHotkey()
        }
    }

    // A refused or failed application install shows the update-failure
    // window, whichever path started it; the settings window holds it.
    function showUpdateFailure() {
        if (!_settingsWindow)
            _settingsWindow = _createSubWindow("SettingsWindow.qml", _subWindowParent)
        if (_settingsWindow)
            _settingsWindow.upgradeWindow.visible = true
    }

    property Connections _installFailure: Connections {
        target: MessageDialogMgr
        function onAppInstallFailed(reason) {
            windowFrame.showUpdateFailure()
        }
    }

    // The start report goes out once the first frame is on screen, from the
    // event loop: the frame's own signal returns at once (loading the TLS
    // backend for the request takes a while).
    property bool _startReported: false
    property bool _firstFrameShown: false
    property Connections _firstFrame: Connections {
        target: windowFrame
        enabled: !windowFrame._firstFrameShown
        function onFrameSwapped() {
            if (windowFrame._firstFrameShown)
                return
            windowFrame._firstFrameShown = true
            Qt.callLater(windowFrame._reportStart)
        }
    }

    function _reportStart() {
        _startReported = true
        NetworkMgr.getTrackId(function () {
            NetworkMgr.startApp()
        })
    }

    Component.onCompleted: {
        MessageDialogMgr.setParent(windowFrame)
    }

    rightView: Component {
        Item {
            CustomButton {
                id: moreButton
                objectName: "moreButton"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: 30
                height: 30
                icon.source: VxConfig.iconUrl("icons/more.svg")
                onClicked: moreButton.menu().open()

                Component.onCompleted: windowFrame._subWindowParent = moreButton

                // The menu is built when first opened, then kept: the first
                // frame does not wait for a popup that is closed.
                property Popup _menu: null
                function menu() {
                    if (!_menu)
                        _menu = moreMenuComponent.createObject(moreButton, { parent: moreButton })
                    return _menu
                }

                Component {
                    id: moreMenuComponent

                    Popup {
                        id: moreMenu
                        objectName: "moreMenu"
                        x: 30 - width
                        y: 30
                        width: Math.max(110, Math.ceil(Math.max(helpMetrics.advanceWidth,
                                                                supportMetrics.advanceWidth,
                                                                settingsMetrics.advanceWidth)) + 70)
                        padding: 10
                        modal: false
                        focus: true
                        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

                        TextMetrics { id: helpMetrics; font.pixelSize: 14; text: helpRow.text }
                        TextMetrics { id: supportMetrics; font.pixelSize: 14; text: supportRow.text }
                        TextMetrics { id: settingsMetrics; font.pixelSize: 14; text: settingsRow.text }

                        background: Rectangle {
                            color: "#222121"
                            radius: 12
                        }

                        contentItem: Column {
                            MenuRow {
                                id: helpRow
                                width: moreMenu.availableWidth
                                onClicked: {
                                    moreMenu.close()
                                    windowFrame.runMenuRow(0)
                                }
                                objectName: "menuRowHelp"
                                text: qsTr("帮助")
                                iconSource: VxConfig.iconUrl("icons/bz.svg")
                            }
                            MenuRow {
                                id: supportRow
                                width: moreMenu.availableWidth
                                onClicked: {
                                    moreMenu.close()
                                    windowFrame.runMenuRow(1)
                                }
                                objectName: "menuRowSupport"
                                text: qsTr("客服")
                                iconSource: VxConfig.iconUrl("icons/kf.svg")
                            }
                            MenuRow {
                                id: settingsRow
                                width: moreMenu.availableWidth
                                onClicked: {
                                    moreMenu.close()
                                    windowFrame.runMenuRow(2)
                                }
                                objectName: "menuRowSettings"
                                text: qsTr("设置")
                                iconSource: VxConfig.iconUrl("icons/sz.svg")
                            }
                        }
                    }
                }
            }
        }
    }

    StackView {
        id: stackView
        objectName: "stackView"

        Component.onCompleted: windowFrame.pageStack = stackView

        initialItem: WelcomeLayout {
            id: welcomeLayout
            objectName: "welcomeLayout"
        }

        pushEnter: Transition {
            NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 200; easing.type: Easing.InOutQuad }
        }
        pushExit: Transition {
            NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 200; easing.type: Easing.InOutQuad }
        }
        popEnter: Transition {
            NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 200; easing.type: Easing.InOutQuad }
        }
        popExit: Transition {
            NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 200; easing.type: Easing.InOutQuad }
        }
    }

    // One row of the more menu: icon and label, highlighted under the pointer.
    component MenuRow: Rectangle {
        id: menuRow
        property string text
        property url iconSource
        signal clicked()

        height: 30
        radius: 6
        color: rowArea.containsMouse ? "#383838" : "transparent"

        Row {
            anchors.fill: parent
            anchors.leftMargin: 5
            anchors.rightMargin: 5
            spacing: 8

            Image {
                width: 15
                height: 15
                anchors.verticalCenter: parent.verticalCenter
                fillMode: Image.PreserveAspectFit
                source: menuRow.iconSource
            }
            Text {
                width: parent.width - 15 - parent.spacing
                anchors.verticalCenter: parent.verticalCenter
                color: "#ffffff"
                font.pixelSize: 14
                elide: Text.ElideRight
                text: menuRow.text
            }
        }

        MouseArea {
            id: rowArea
            anchors.fill: parent
            hoverEnabled: true
            onClicked: menuRow.clicked()
        }
    }
}
