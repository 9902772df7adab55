import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import MediaControls
import VEXOVelmoraTranslation

// Settings: application updates, automatic installation, language, usage sharing.
WindowFrame {
    id: root

    // Fixed names in the order of the language list, never translated.
    readonly property var languageNames: ["中文", "繁體中文", "English", "日本語", "Русский",
                                          "Deutsch", "Français", "Español", "Italiano"]

    // Read once at creation; afterwards the boxes follow the user's clicks.
    property bool _autoInstallAtStart: false
    property bool _shareDataAtStart: false

    // Opens over the main window, which the settings window belongs to.
    property UpgradeWindow upgradeWindow: UpgradeWindow {
        objectName: "upgradeWindow"
        visible: false
        transientParent: root.transientParent ? root.transientParent : root
    }

    // An installer that refused or failed later shows the failure window too.
    property Connections _installFailure: Connections {
        target: MessageDialogMgr
        ignoreUnknownSignals: true
        function onAppInstallFailed(reason) {
            root.upgradeWindow.visible = true
        }
    }

    // Height the content asks for; long translations make the window taller
    // than its usual 450 px rather than hide a card (never past the screen).
    property real contentNeed: 450
    readonly property real _fitHeight: Math.max(450, Math.min(Math.ceil(contentNeed),
                                                              Screen.desktopAvailableHeight > 0
                                                              ? Screen.desktopAvailableHeight : 450))

    title: qsTr("设置")
    width: 600
    height: _fitHeight
    minimumWidth: 600
    minimumHeight: _fitHeight
    maximumWidth: 600
    maximumHeight: _fitHeight
    visible: false
    modality: Qt.ApplicationModal

    Component.onCompleted: {
        _autoInstallAtStart = _isOn(ConfigMgr.getValue("auto_install"))
        _shareDataAtStart = _isOn(ConfigMgr.getValue("share_data"))
    }

    // Stored settings come back as text after a restart ("false" stays false).
    function _isOn(value) {
        return value === true || value === "true" || value === 1 || value === "1"
    }

    function privacyUrl(languageCode) {
        switch (String(languageCode)) {
        case "zh_CN": return NetworkMgr.privacy_url_zh
        case "it_IT": return NetworkMgr.privacy_url_it
        case "zh_TW": return NetworkMgr.privacy_url_tw
        case "ru_RU": return NetworkMgr.privacy_url_ru
        case "ja_JP": return NetworkMgr.privacy_url_jp
        case "fr_FR": return NetworkMgr.privacy_url_fr
        case "de_DE": return NetworkMgr.privacy_url_de
        case "es_ES": return NetworkMgr.privacy_url_es
        default: return NetworkMgr.privacy_url_en
        }
    }

    // The description for each update state.
    function updateText(stat) {
        switch (stat) {
        case 1:
            return qsTr("正在检测更新")
        case 2:
            return qsTr("新版本下载失败，请检查网络环境或稍后重试")
        case 3:
            return qsTr("新版本 %1 下载完成，重新启动以进行升级").arg(MessageDialogMgr.newVersionInfo)
        case 4:
            return qsTr("正在下载新版本 %1").arg(MessageDialogMgr.newVersionInfo)
        default:
            return Qt.application.name + " " + qsTr("当前已是最新版本")
        }
    }

    function runUpdateButton() {
        if (MessageDialogMgr.appUpdateStat === 3) {
            if (!MessageDialogMgr.installAppPackage(MessageDialogMgr.downloadedFilePath))
                upgradeWindow.visible = true
            return
        }
        if (MessageDialogMgr.appUpdateStat === 1 || MessageDialogMgr.appUpdateStat === 4)
            return
        const nothing = function () {}
        MessageDialogMgr.checkAppUpdate({ showDialog: false, onNoUpdate: nothing, onError: nothing,
                                          onCancelled: nothing, onDownloading: nothing,
                                          onDownloaded: nothing })
    }

    Item {
        // Long translations make the first card taller than the window has room
        // for; the cards then keep their rows and the window scrolls.
        Flickable {
            id: scroller
            objectName: "settingsScroller"
            anchors.fill: parent
            contentWidth: width
            contentHeight: page.height + 40
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            interactive: contentHeight > height + 0.5
            // Shown whenever there is more to scroll to, at half opacity at rest.
            ScrollBar.vertical: ScrollBar {
                id: settingsBar
                objectName: "settingsScrollBar"
                policy: scroller.interactive ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
                contentItem: Rectangle {
                    implicitWidth: 8
                    radius: 2.5
                    color: "#808080"
                    opacity: settingsBar.active ? 1 : 0.5
                }
            }

            Binding {
                target: root
                property: "contentNeed"
                value: page.implicitHeight + 40 + 30
            }

            ColumnLayout {
                id: page
                x: 20
                y: 20
                width: scroller.width - 40
                height: Math.max(scroller.height - 40, implicitHeight)
                spacing: 0

                Text {
                    objectName: "aboutHeading"
                    text: qsTr("关于 VEXO Velmora")
                    color: "#ffffff"
                    opacity: 0.5
                    font.pixelSize: 14
                    font.bold: true
                }

                Rectangle {
                    objectName: "aboutCard"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.minimumHeight: aboutRows.implicitHeight + 40
                    Layout.topMargin: 10
                    color: "#181818"
                    radius: 8

                    ColumnLayout {
                        id: aboutRows
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.top: parent.top
                        anchors.margins: 20
                        spacing: 20

                        // Update row
                        RowLayout {
                            Layout.fillWidth: true
                            spacing: 10

                            Item {
                                Layout.preferredWidth: 20
                                Layout.preferredHeight: 25
                                Layout.alignment: Qt.AlignTop
                                CustomStatBox {
                                    objectName: "updateStat"
                                    y: 5
                                    width: 20
                                    height: 20
                                    stat: MessageDialogMgr.appUpdateStat
                                }
                            }

                            Column {
                                Layout.fillWidth: true
                                Layout.rightMargin: 20
                                Layout.alignment: Qt.AlignTop
                                spacing: 2

                                // Room for the longest state, so the rows below stay put.
                                Item {
                                    width: parent.width
                                    height: Math.max(updateDescription.height, longestState.height)

                                    Text {
                                        id: updateDescription
                                        objectName: "updateDescription"
                                        width: parent.width
                                        color: "#ffffff"
                                        font.pixelSize: 16
                                        wrapMode: Text.WordWrap
                                        text: root.updateText(MessageDialogMgr.appUpdateStat)
                                    }

                                    Column {
                                        id: longestState
                                        width: parent.width
                                        // Laid out but not drawn.
                                        opacity: 0
                                        readonly property real tallest: Math.max(s0.height, s1.height, s2.height,
                                                                                 s3.height, s4.height)
                                        height: tallest
                                        Text { id: s0; width: parent.width; font.pixelSize: 16; wrapMode: Text.WordWrap; text: root.updateText(0) }
                                        Text { id: s1; width: parent.width; font.pixelSize: 16; wrapMode: Text.WordWrap; text: root.updateText(1) }
                                        Text { id: s2; width: parent.width; font.pixelSize: 16; wrapMode: Text.WordWrap; text: root.updateText(2) }
                                        Text { id: s3; width: parent.width; font.pixelSize: 16; wrapMode: Text.WordWrap; text: root.updateText(3) }
                                        Text { id: s4; width: parent.width; font.pixelSize: 16; wrapMode: Text.WordWrap; text: root.updateText(4) }
                                    }
                                }

                                Text {
                                    objectName: "versionText"
                                    width: parent.width
                                    color: "#ffffff"
                                    font.pixelSize: 16
                                    text: NetworkMgr.appVersion
                                }
                            }

                            // One width for the button's three texts, so the description
                            // beside it keeps its width whatever the state.
                            TextMetrics { id: checkMetrics; font.pixelSize: 14; text: qsTr("检查更新") }
                            TextMetrics { id: retryMetrics; font.pixelSize: 14; text: qsTr("重试") }
                            TextMetrics { id: updateMetrics; font.pixelSize: 14; text: qsTr("立即更新") }

                            BwButton {
                                objectName: "updateButton"
                                Layout.alignment: Qt.AlignTop | Qt.AlignRight
                                Layout.preferredWidth: Math.ceil(Math.max(checkMetrics.advanceWidth, retryMetrics.advanceWidth,
                                                                          updateMetrics.advanceWidth)) + 32 + 2
                                Layout.preferredHeight: 32
                                leftPadding: 16
                                rightPadding: 16
                                enabled: MessageDialogMgr.appUpdateStat !== 1 && MessageDialogMgr.appUpdateStat !== 4
                                text: {
                                    switch (MessageDialogMgr.appUpdateStat) {
                                    case 2:
                                        return qsTr("重试")
                                    case 3:
                                        return qsTr("立即更新")
                                    default:
                                        return qsTr("检查更新")
                                    }
                                }
                                onClicked: root.runUpdateButton()
                            }
                        }

                        // Automatic installation row
                        RowLayout {
                            Layout.fillWidth: true
                            spacing: 10

                            CustomCheckBox {
                                objectName: "autoInstallBox"
                                Layout.preferredWidth: 18
                                Layout.preferredHeight: 18
                                Layout.alignment: Qt.AlignTop
                                Layout.topMargin: 5
                                padding: 0
                                checked: root._autoInstallAtStart
                                onClicked: ConfigMgr.setValue("auto_install", checked)
                            }

                            Column {
                                Layout.fillWidth: true
                                spacing: 4

                                Text {
                                    width: parent.width
                                    color: "#ffffff"
                                    font.pixelSize: 16
                                    wrapMode: Text.WordWrap
                                    text: qsTr("自动安装最新版本")
                                }
                                Text {
                                    width: parent.width
                                    color: "#ffffff"
                                    font.pixelSize: 13
                                    wrapMode: Text.WordWrap
                                    text: qsTr("如关闭自动安装，你仍会收到新版本提示，但需手动点击“立即升级”后才可升级")
                                }
                            }
                        }

                        // Language row
                        RowLayout {
                            Layout.fillWidth: true
                            spacing: 10

                            Text {
                                Layout.fillWidth: true
                                color: "#ffffff"
                                font.pixelSize: 16
                                text: qsTr("语言")
                            }

                            CustomComboBox {
                                id: languageBox
                                objectName: "languageBox"
                                Layout.preferredWidth: 130
                                Layout.preferredHeight: 32
                                model: root.languageNames

                                // Reports before the initial entry is set would switch the language.
                                property bool _ready: false

                                onItemSelected: function (index, text) {
                                    if (!_ready)
                                        return
                                    console.log("Setting language to:", index)
                                    TranslationManager.setLanguageIndex(index)
                                }

                                Component.onCompleted: {
                                    _ready = true
                                    currentIndex = TranslationManager.getCurrentLanguageIndex()
                                }
                            }
                        }
                    }
                }

                Text {
                    objectName: "analyticsHeading"
                    Layout.topMargin: 20
                    text: qsTr("分析")
                    color: "#ffffff"
                    opacity: 0.5
                    font.pixelSize: 14
                    font.bold: true
                }

                Rectangle {
                    objectName: "analyticsCard"
                    Layout.fillWidth: true
                    Layout.preferredHeight: Math.max(90, analyticsRow.implicitHeight + 40)
                    Layout.topMargin: 10
                    color: "#181818"
                    radius: 8

                    RowLayout {
                        id: analyticsRow
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.top: parent.top
                        anchors.margins: 20
                        spacing: 10

                        CustomCheckBox {
                            objectName: "shareDataBox"
                            Layout.preferredWidth: 18
                            Layout.preferredHeight: 18
                            Layout.alignment: Qt.AlignTop
                            Layout.topMargin: 5
                            padding: 0
                            checked: root._shareDataAtStart
                            onClicked: ConfigMgr.setValue("share_data", checked)
                        }

                        Column {
                            Layout.fillWidth: true
                            Layout.alignment: Qt.AlignTop
                            spacing: 4

                            Text {
                                width: parent.width
                                color: "#ffffff"
                                font.pixelSize: 16
                                wrapMode: Text.WordWrap
                                text: qsTr("与VEXO分享使用数据")
                            }

                            Text {
                                objectName: "privacyLink"
                                color: "#ffffff"
                                font.pixelSize: 16
                                font.underline: true
                                text: qsTr("隐私政策")

                                MouseArea {
                                    objectName: "privacyArea"
                                    anchors.fill: parent
                                    cursorShape: Qt.PointingHandCursor
                                    onClicked: Qt.openUrlExternally(
                                                   root.privacyUrl(TranslationManager.getCurrentLanguage()))
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
