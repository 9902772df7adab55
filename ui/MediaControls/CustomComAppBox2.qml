import QtQuick
import QtQuick.Controls
import VEXOVelmoraSystemBridge
import "ChannelRecord.js" as ChannelRecord

// A channel strip's picker: running applications and inputs not yet in the mixer, plus its own.
ComboBox {
    id: root

    property var currentApp: null
    property var appModels: []

    signal itemSelected(int index, var app)

    font.pixelSize: 16
    model: appModels
    textRole: "name"

    function _currentId() {
        return currentApp ? currentApp.bundleIdentifier : undefined
    }

    function findCurrentAppList() {
        var records = ChannelRecord.fromEntries(SystemBridge.getRunningApplicationsCached())
        var taken = ChannelRecord.bundleIds(ConfigMgr.getStringList(ConfigMgr.keys.appList))
        var own = _currentId()
        var out = []
        for (var i = 0; i < records.length; ++i) {
            var id = records[i].bundleIdentifier
            if ((own !== undefined && id === own) || taken.indexOf(id) < 0)
                out.push(records[i])
        }
        console.log("findCurrentAppList 返回数量:", out.length)
        return out
    }

    function updateAppModels() {
        var list = findCurrentAppList()
        appModels = list
        var own = _currentId()
        var row = 0
        for (var i = 0; i < list.length; ++i) {
            if (own !== undefined && list[i].bundleIdentifier === own) {
                row = i
                break
            }
        }
        currentIndex = list.length > 0 ? row : -1
    }

    function onCurrentIndexModel(index, record) {
        popup.close()
        var key = ConfigMgr.keys.appList
        var ids = ConfigMgr.getStringList(key)
        var own = _currentId()
        var n = ids ? ids.length : 0
        for (var i = 0; i < n; ++i) {
            if (own !== undefined && ChannelRecord.bundleIdOf(ids[i]) === own) {
                ConfigMgr.replaceStringListIndex(key, i, JSON.stringify(record))
                break
            }
        }
        currentApp = record
        itemSelected(index, record)
        updateAppModels()
    }

    Component.onCompleted: updateAppModels()

    Connections {
        target: SystemBridge
        function onAudioDeviceListChanged() { root.updateAppModels() }
        function onRunningAppsChanged() { root.updateAppModels() }
    }

    background: Rectangle {
        color: "black"
        radius: 6
    }

    indicator: Image {
        source: "icons/down.svg"
        x: root.width - width - 8
        anchors.verticalCenter: parent.verticalCenter
    }

    contentItem: Text {
        objectName: "shownText"
        leftPadding: 8
        rightPadding: 24
        text: root.currentApp && root.currentApp.name ? root.currentApp.name : root.displayText
        color: "white"
        font: root.font
        // A name a little too long shrinks before it is cut.
        fontSizeMode: Text.HorizontalFit
        minimumPixelSize: 12
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
    }

    // A click on the closed box refreshes the list before the popup opens.
    MouseArea {
        objectName: "boxMouse"
        anchors.fill: parent
        onClicked: {
            root.updateAppModels()
            root.popup.open()
        }
    }

    popup: Popup {
        objectName: "popup"
        y: root.height + 5
        x: -75
        width: root.width + 150
        padding: 5
        onAboutToShow: root.updateAppModels()
        contentItem: ListView {
            objectName: "list"
            implicitHeight: 200
            clip: true
            model: root.appModels
            ScrollIndicator.vertical: ScrollIndicator {
                objectName: "listIndicator"
                // Only where the list has more rows than it shows.
                visible: size < 1
                contentItem: Rectangle { implicitWidth: 4; radius: 2; color: "#808080" }
            }
            delegate: Rectangle {
                objectName: "row" + index
                width: root.width + 140
                height: root.height + 10
                radius: 8
                color: rowMouse.containsMouse ? "#404040" : "transparent"
                Row {
                    anchors.fill: parent
                    anchors.leftMargin: 10
                    spacing: 10
                    Image {
                        width: 22
                        height: 22
                        sourceSize: Qt.size(22, 22)
                        anchors.verticalCenter: parent.verticalCenter
                        source: ChannelRecord.iconOf(modelData, "icons/audio.svg")
                    }
                    Text {
                        width: parent.width - 22 - 14 - 40
                        anchors.verticalCenter: parent.verticalCenter
                        text: modelData.name !== undefined ? modelData.name : ""
                        color: "white"
                        font: root.font
                        elide: Text.ElideRight
                    }
                    Image {
                        anchors.verticalCenter: parent.verticalCenter
                        source: "icons/right2.svg"
                        visible: root.currentIndex === index
                    }
                }
                MouseArea {
                    id: rowMouse
                    anchors.fill: parent
                    hoverEnabled: true
                    // The record itself, not the view's copy, so its field order stays.
                    onClicked: root.onCurrentIndexModel(index, root.appModels[index])
                }
            }
        }
        background: Rectangle { color: "#2a2a2a"; radius: 12 }
    }
}
