import QtQuick
import MediaControls

// Static background effect: one solid colour or a three-stop gradient.
Column {
    id: root
    spacing: 5

    // Shown type: 0 solid colour, 1 gradient.
    property int typeIndex: 0

    readonly property string _customKey: "color_bg_static_illusory_color_"

    function lightCount() {
        return HIDDeviceMgr.isT90() ? 12 : 30
    }

    function typeLabel(t) {
        return [qsTr("单色"), qsTr("幻彩")][t]
    }

    function _colorBytes(list) {
        let bytes = []
        for (let i = 0; i < list.length; ++i)
            bytes = bytes.concat(VxConfig.hexToRgb(String(list[i])))
        return bytes
    }

    function _repeat(c, n) {
        const out = []
        for (let i = 0; i < n; ++i)
            out.push(String(c))
        return out
    }

    function _record(eventType, value) {
        DataTrackerMgr.storeEventNow("灯光", "背景", eventType, String(value), "software")
    }

    function _send(colors) {
        HIDDeviceMgr.sendMessage(HIDDeviceMgr.attrs.background_static_effect, _colorBytes(colors))
    }

    function selectType(t) {
        typeIndex = t
        ConfigMgr.setValue("color_bg_static_type", t)
        console.log("当前选中的下标:", t)
        if (t === 0)
            _send(_repeat(singleSelect.selectedColor.toString(), lightCount()))
        else
            _send(gradientSelect.getCurrentGradientXColors(lightCount()))
        _record("颜色", typeLabel(t))
    }

    function _load() {
        singleSelect.selectedColor = String(ConfigMgr.getValue("color_bg_static_single_color"))
        typeIndex = Number(ConfigMgr.getValue("color_bg_static_type"))
    }

    function _loadGradient() {
        gradientSelect.selectedGradient = ConfigMgr.getStringList("color_bg_static_illusory_color")
        gradientSelect.selectedPresetIndex = Number(ConfigMgr.getValue("color_bg_static_illusory_color_index"))
    }

    function reload() {
        _load()
        ConfigMgr.removeValue(_customKey)
        _loadGradient()
    }

    Component.onCompleted: {
        _load()
        _loadGradient()
    }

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
                objectName: "staticType" + index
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
        objectName: "staticSingleSelect"
        width: parent.width
        visible: root.typeIndex === 0
        defaultColor: ConfigMgr.defaults.color_bg_static_single_color
        onColorChanged: function (c) {
            if (String(c) === String(ConfigMgr.getValue("color_bg_static_single_color")))
                return
            root._send(root._repeat(c, root.lightCount()))
            ConfigMgr.setValue("color_bg_static_single_color", c)
        }
        onChangeComplete: function (c, isReset) { root._record("颜色-单色", isReset ? "重置" : c) }
    }

    CustomMultColorSelect {
        id: gradientSelect
        objectName: "staticGradientSelect"
        width: parent.width
        visible: root.typeIndex === 1
        customKey: root._customKey
        onGradientChanged: function (index, stops) {
            ConfigMgr.setValue("color_bg_static_illusory_color_index", index)
            ConfigMgr.setStringList("color_bg_static_illusory_color", Array.prototype.slice.call(stops))
            root._send(getCurrentGradientXColors(root.lightCount()))
        }
        onChangeComplete: function (index, stops, isReset) {
            root._record("颜色-幻彩", isReset ? "重置" : JSON.stringify(Array.prototype.slice.call(stops)))
        }
    }
}
