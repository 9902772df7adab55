import QtQuick
import MediaControls

// Breathing background effect: one solid colour or a loop of up to seven.
Column {
    id: root
    spacing: 5

    // Shown type: 0 solid colour, 1 loop.
    property int typeIndex: 0

    function typeLabel(t) {
        return [qsTr("单色"), qsTr("循环")][t]
    }

    // Exactly seven colours: the list's first seven, then black.
    function sevenColorBytes(list) {
        let bytes = []
        for (let k = 0; k < 7; ++k)
            bytes = bytes.concat(VxConfig.hexToRgb(k < list.length ? String(list[k]) : "#000000"))
        return bytes
    }

    function _record(eventType, value) {
        DataTrackerMgr.storeEventNow("灯光", "背景", eventType, String(value), "software")
    }

    function _send(list) {
        HIDDeviceMgr.sendMessage(HIDDeviceMgr.attrs.background_breath_effect, sevenColorBytes(list))
    }

    function selectType(t) {
        typeIndex = t
        ConfigMgr.setValue("color_bg_bln_type", t)
        console.log("当前选中的下标:", t)
        _record("颜色", typeLabel(t))
        if (t === 0)
            _send([singleSelect.selectedColor.toString()])
        else
            _send(Array.prototype.slice.call(cycSelect.colorList))
    }

    function reload() {
        singleSelect.selectedColor = String(ConfigMgr.getValue("color_bg_bln_single_color"))
        typeIndex = Number(ConfigMgr.getValue("color_bg_bln_type"))
        cycSelect.colorList = ConfigMgr.getStringList("color_bg_bln_cyc_color")
        cycSelect.selectedIndex = 0
    }

    Component.onCompleted: reload()

    MessageListener {
        messageTypes: [MessageBus.messageTypes.UPDATE_CONFIG_MESSAGE]
        onMessage: function (messageType, data) { root.reload() }
    }

    Text {
        text: qsTr("颜色")
        color: "#ffffff"
        font.pixelSize: 16
    }

    Row {
        spacing: 10
        Repeater {
            model: 2
            delegate: Rectangle {
                objectName: "breathType" + index
                height: 40
                width: Math.max(65, label.implicitWidth + 10)
                radius: 4
                color: root.typeIndex === index ? "#0075FF" : "#3E3E3E"
                border.width: hover.containsMouse ? 1 : 0
                border.color: "#33ffffff"
                Text {
                    id: label
                    objectName: "label"
                    anchors.centerIn: parent
                    text: root.typeLabel(index)
                    color: "#ffffff"
                    font.pixelSize: 14
                }
                MouseArea {
                    id: hover
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: root.selectType(index)
                }
            }
        }
    }

    CustomColorSelect {
        id: singleSelect
        objectName: "breathSingleSelect"
        width: parent.width
        visible: root.typeIndex === 0
        defaultColor: ConfigMgr.defaults.color_bg_bln_single_color
        onColorChanged: function (c) {
            if (String(c) === String(ConfigMgr.getValue("color_bg_bln_single_color")))
                return
            root._send([c])
            ConfigMgr.setValue("color_bg_bln_single_color", c)
        }
        onChangeComplete: function (c, isReset) { root._record("颜色-单色", isReset ? "重置" : c) }
    }

    Column {
        width: parent.width
        spacing: 10
        visible: root.typeIndex === 1
        Text {
            text: qsTr("循环顺序")
            color: "#ffffff"
            font.pixelSize: 16
        }
        CustomCycColorSelect {
            id: cycSelect
            objectName: "breathLoopSelect"
            width: parent.width
            onColorsChanged: function (colors) {
                const stored = ConfigMgr.getStringList("color_bg_bln_cyc_color")
                console.log("CustomCycColorSelect colorsChanged", JSON.stringify(stored))
                const list = Array.prototype.slice.call(colors)
                if (JSON.stringify(stored) === JSON.stringify(list))
                    return
                root._send(list)
                ConfigMgr.setStringList("color_bg_bln_cyc_color", list)
            }
            onChangeComplete: function (colors, isReset) {
                root._record("颜色-循环", isReset ? "重置" : Array.prototype.slice.call(colors).join(","))
            }
        }
    }
}
