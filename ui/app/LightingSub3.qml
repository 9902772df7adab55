import QtQuick
import MediaControls

// Wave background effect: a three-stop gradient and its direction.
Column {
    id: root
    spacing: 5

    // Shown direction: 0 left arrow, 1 right arrow.
    property int dirIndex: 1

    readonly property string _customKey: "color_bg_wave_color_"

    function _colorBytes(list) {
        let bytes = []
        for (let i = 0; i < list.length; ++i)
            bytes = bytes.concat(VxConfig.hexToRgb(String(list[i])))
        return bytes
    }

    function _record(eventType, value) {
        DataTrackerMgr.storeEventNow("灯光", "背景", eventType, String(value), "software")
    }

    // Preset 0 shows three stops but lights the twelve fixed colours.
    function waveColors(index) {
        if (index === 0)
            return Array.prototype.slice.call(ConfigMgr.color_wave_send_colors)
        return gradientSelect.getCurrentGradientXColors(HIDDeviceMgr.isT90() ? 12 : 30)
    }

    function selectDirection(j) {
        dirIndex = j
        ConfigMgr.setValue("color_bg_wave_dir_index", j)
        console.log("当前选中的下标:", j)
        HIDDeviceMgr.sendMessage(HIDDeviceMgr.attrs.background_wave_light_direction, [j === 0 ? 1 : 0])
        _record("颜色-方向", j === 0 ? "true" : "false")
    }

    function reload(removeCustom) {
        if (removeCustom)
            ConfigMgr.removeValue(_customKey)
        gradientSelect.selectedGradient = ConfigMgr.getStringList("color_bg_wave_color")
        gradientSelect.selectedPresetIndex = Number(ConfigMgr.getValue("color_bg_wave_type"))
        dirIndex = Number(ConfigMgr.getValue("color_bg_wave_dir_index"))
    }

    Component.onCompleted: reload(false)

    MessageListener {
        messageTypes: [MessageBus.messageTypes.UPDATE_CONFIG_MESSAGE]
        onMessage: function (messageType, data) { root.reload(true) }
    }

    Text {
        text: qsTr("颜色")
        color: "#ffffff"
        font.pixelSize: 16
    }

    CustomMultColorSelect {
        id: gradientSelect
        objectName: "waveGradientSelect"
        width: parent.width
        presetGradients: ConfigMgr.color_illusory_color_list3
        customKey: root._customKey
        onGradientChanged: function (index, stops) {
            ConfigMgr.setValue("color_bg_wave_type", index)
            ConfigMgr.setStringList("color_bg_wave_color", Array.prototype.slice.call(stops))
            HIDDeviceMgr.sendMessage(HIDDeviceMgr.attrs.background_wave_effect,
                                     root._colorBytes(root.waveColors(index)))
        }
        onChangeComplete: function (index, stops, isReset) {
            root._record("颜色", isReset ? "重置" : Array.prototype.slice.call(stops).join(","))
        }
    }

    Text {
        text: qsTr("方向")
        color: "#ffffff"
        font.pixelSize: 16
    }

    Row {
        spacing: 15
        Repeater {
            model: ["icons/left_aw.svg", "icons/right_aw.svg"]
            delegate: Rectangle {
                objectName: "waveArrow" + index
                width: 65
                height: 40
                radius: 4
                color: root.dirIndex === index ? "#0075FF" : "#3E3E3E"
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
                    onClicked: root.selectDirection(index)
                }
            }
        }
    }
}
