import QtQuick
import QtQuick.Controls
import "ColorMath.js" as ColorMath

// A gradient of three stops: preset gradients, a custom mode edited stop by stop, and a reset.
Column {
    id: root

    property var presetGradients: ConfigMgr.color_illusory_color_list
    property var selectedGradient: presetGradients && presetGradients.length > 0
                                   ? Array.prototype.slice.call(presetGradients[0]) : []
    property int selectedPresetIndex: 0
    property int selectedColorIndex: 0
    property string customKey: ""

    readonly property bool customMode: selectedPresetIndex === _presetCount()

    signal gradientChanged(int index, var gradientData)
    signal changeComplete(int index, var gradientData, bool isReset)

    // Popup state: the stop being edited and its colour when the picker opened.
    property int _popupStop: 0
    property string _referenceColor: ""

    function _presetCount() {
        return presetGradients ? presetGradients.length : 0
    }

    function _copy(list) {
        return list ? Array.prototype.slice.call(list) : []
    }

    // Three stops, each "#rgb" or "#rrggbb": what the bar, the handles and the picker can show.
    function _readableGradient(list) {
        if (!list || list.length !== 3)
            return false
        for (var i = 0; i < 3; ++i) {
            if (!/^#([0-9A-Fa-f]{3}|[0-9A-Fa-f]{6})$/.test(String(list[i])))
                return false
        }
        return true
    }

    // A stored list that is short or holds an unreadable stop gives way to the first preset.
    onSelectedGradientChanged: {
        if (_readableGradient(selectedGradient))
            return
        var fallback = _presetCount() > 0 ? _copy(presetGradients[0]) : []
        if (!_readableGradient(fallback))
            return
        console.warn("无效的渐变色，使用默认值:", JSON.stringify(_copy(selectedGradient)))
        selectedGradient = fallback
    }

    function rgbToHex(r, g, b) {
        return ColorMath.hex([r, g, b])
    }

    function parseColor(colorStr) {
        var s = String(colorStr).replace("#", "")
        if (s.length === 3)
            s = s[0] + s[0] + s[1] + s[1] + s[2] + s[2]
        if (!/^[0-9A-Fa-f]{6}$/.test(s)) {
            console.warn("无效的颜色格式:", colorStr)
            return { r: 0, g: 0, b: 0 }
        }
        return { r: parseInt(s.substring(0, 2), 16), g: parseInt(s.substring(2, 4), 16),
                 b: parseInt(s.substring(4, 6), 16) }
    }

    function interpolateColor(color1, color2, t) {
        t = Math.max(0, Math.min(1, t))
        var a = parseColor(color1), b = parseColor(color2)
        function mix(x, y) { return Math.floor(x + (y - x) * t + 0.5) }
        return rgbToHex(mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b))
    }

    // The gradient of N: N colour texts spread over the stops.
    function generateGradientColors(gradientColors, steps) {
        if (!gradientColors || gradientColors.length < 2) {
            console.warn("渐变色数组至少需要2个颜色")
            return []
        }
        var stops = _copy(gradientColors)
        var out = []
        var i
        if (stops.length === 3 && steps >= 3) {
            var m = Math.floor((steps - 1) / 2)
            for (i = 0; i < steps; ++i) {
                if (i === 0)
                    out.push(String(stops[0]))
                else if (i === m)
                    out.push(String(stops[1]))
                else if (i === steps - 1)
                    out.push(String(stops[2]))
                else if (i < m)
                    out.push(interpolateColor(stops[0], stops[1], i / m))
                else
                    out.push(interpolateColor(stops[1], stops[2], (i - m) / (steps - 1 - m)))
            }
            return out
        }
        var T = steps - 1
        for (var k = 0; k < steps; ++k) {
            var t = T === 0 ? 0 : k / T
            if (stops.length === 2) {
                out.push(interpolateColor(stops[0], stops[1], t))
            } else {
                var S = stops.length - 1
                var s = Math.floor(t * S)
                var u = t * S - s
                if (s >= S)
                    out.push(String(stops[S]))
                else
                    out.push(interpolateColor(stops[s], stops[s + 1], u))
            }
        }
        return out
    }

    function getCurrentGradientXColors(steps) {
        return generateGradientColors(selectedGradient, steps)
    }

    function getPresetGradient30Colors(presetIndex) {
        if (!(presetIndex >= 0 && presetIndex < _presetCount())) {
            console.warn("无效的预设索引:", presetIndex)
            return []
        }
        return generateGradientColors(presetGradients[presetIndex], 30)
    }

    function _saveCustomColorIfNeeded(index, gradientData) {
        if (index === _presetCount() && customKey !== "")
            ConfigMgr.setStringList(customKey, _copy(gradientData))
    }

    function updateGradientColor(colorIndex, newColor) {
        var list = _copy(selectedGradient)
        list[colorIndex] = newColor
        selectedGradient = list
        gradientChanged(selectedPresetIndex, selectedGradient)
    }

    function selectPreset(i) {
        selectedPresetIndex = i
        selectedGradient = _copy(presetGradients[i])
        gradientChanged(i, selectedGradient)
        changeComplete(i, selectedGradient, false)
    }

    function selectCustom() {
        selectedPresetIndex = _presetCount()
        if (customKey !== "") {
            var stored = ConfigMgr.getStringList(customKey, [])
            if (_readableGradient(stored))
                selectedGradient = _copy(stored)
        }
        gradientChanged(selectedPresetIndex, selectedGradient)
        changeComplete(selectedPresetIndex, selectedGradient, false)
        if (customKey !== "")
            ConfigMgr.setStringList(customKey, _copy(selectedGradient))
    }

    function reset() {
        selectedPresetIndex = 0
        selectedGradient = _copy(presetGradients[0])
        if (customKey !== "")
            ConfigMgr.removeValue(customKey)
        gradientChanged(0, selectedGradient)
        changeComplete(0, selectedGradient, true)
    }

    function _handleX(i) {
        return i === 0 ? 0 : (i === 1 ? gradientBar.width / 2 - 10 : gradientBar.width - 20)
    }

    function showColorPicker(colorIndex) {
        _popupStop = colorIndex
        _referenceColor = ColorMath.hex(ColorMath.channels(Qt.color(String(selectedGradient[colorIndex]))))
        var container = root.parent
        var cw = container ? container.width : 400
        var ch = container ? container.height : 300
        var x = _handleX(colorIndex)
        if (x + 210 > cw)
            x = cw - 220
        if (x < 0)
            x = 10
        var y = 61
        if (61 + 330 > ch)
            y = 61 - 330 - 20
        popup.x = x
        popup.y = y
        picker.selectedColor = selectedGradient[colorIndex]
        picker.flushToColor(selectedGradient[colorIndex])
        popup.open()
    }

    Row {
        spacing: 10

        Repeater {
            model: root.presetGradients
            delegate: Rectangle {
                objectName: "preset" + index
                width: 60
                height: 32
                radius: 6
                border.width: root.selectedPresetIndex === index ? 1 : 0
                border.color: "white"
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0.0; color: modelData[0] }
                    GradientStop { position: 0.5; color: modelData[1] }
                    GradientStop { position: 1.0; color: modelData[2] }
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: root.selectPreset(index)
                }
            }
        }

        Rectangle {
            objectName: "customButton"
            width: 60
            height: 32
            radius: 6
            color: "#3E3E3E"
            border.width: root.customMode ? 1 : 0
            border.color: "white"
            Image {
                anchors.centerIn: parent
                source: "icons/edit.svg"
                sourceSize: Qt.size(16, 16)
                width: 16
                height: 16
            }
            MouseArea {
                anchors.fill: parent
                onClicked: root.selectCustom()
            }
        }

        CustomButtonRect {
            objectName: "resetButton"
            width: 32
            height: 32
            src: "icons/flush.svg"
            isSelect: false
            onClick: root.reset()
        }
    }

    Item { width: 1; height: 15 }

    Rectangle {
        id: gradientBar
        objectName: "gradientBar"
        width: root.width
        height: 21
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0.0; color: root.selectedGradient.length > 0 ? root.selectedGradient[0] : "black" }
            GradientStop { position: 0.5; color: root.selectedGradient.length > 1 ? root.selectedGradient[1] : "black" }
            GradientStop { position: 1.0; color: root.selectedGradient.length > 2 ? root.selectedGradient[2] : "black" }
        }

        Popup {
            id: popup
            objectName: "popup"
            parent: root
            width: 210
            implicitHeight: 330
            padding: 0
            // Kept inside the window, under its title bar: a picker that would
            // run past an edge opens where it fits.
            topMargin: 40
            bottomMargin: 10
            leftMargin: 10
            rightMargin: 10
            focus: true
            closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

            property Item flickable: null

            background: Rectangle { color: "#2a2a2a"; radius: 8 }

            contentItem: ColorPicker {
                id: picker
                objectName: "picker"
                onColorSelected: function (newColor) {
                    if (newColor !== root._referenceColor)
                        root.updateGradientColor(root._popupStop, newColor)
                }
            }

            onOpened: flickable = ColorMath.findFlickable(root)
            onClosed: {
                flickable = null
                root.changeComplete(root.selectedPresetIndex, root.selectedGradient, false)
                root._saveCustomColorIfNeeded(root.selectedPresetIndex, root.selectedGradient)
            }

            Connections {
                target: popup.flickable
                function onContentYChanged() {
                    if (popup.opened)
                        popup.close()
                }
            }
        }
    }

    Item { width: 1; height: root.customMode ? 10 : 0; visible: root.customMode }

    Item {
        objectName: "handles"
        width: root.width
        height: root.customMode ? 30 : 0
        visible: root.customMode

        Repeater {
            model: 3
            delegate: Rectangle {
                id: handle
                objectName: "handle" + index
                readonly property color edge: root.selectedColorIndex === index ? "#0075FF" : "white"
                x: root._handleX(index)
                width: 20
                height: 20
                radius: 2
                color: "transparent"
                border.width: 2
                border.color: edge

                Rectangle {
                    anchors.centerIn: parent
                    width: 14
                    height: 14
                    radius: 2
                    color: root.selectedGradient.length > index ? root.selectedGradient[index] : "black"
                }

                Canvas {
                    id: triangle
                    width: 4
                    height: 3
                    anchors.bottom: parent.top
                    anchors.horizontalCenter: parent.horizontalCenter
                    property color fill: handle.edge
                    onFillChanged: requestPaint()
                    onVisibleChanged: requestPaint()
                    onPaint: {
                        var ctx = getContext("2d")
                        ctx.reset()
                        ctx.fillStyle = fill
                        ctx.beginPath()
                        ctx.moveTo(0, 3)
                        ctx.lineTo(2, 0)
                        ctx.lineTo(4, 3)
                        ctx.closePath()
                        ctx.fill()
                    }
                    Connections {
                        target: root
                        function onSelectedGradientChanged() { triangle.requestPaint() }
                    }
                }

                MouseArea {
                    anchors.fill: parent
                    onClicked: {
                        root.selectedColorIndex = index
                        root.showColorPicker(index)
                    }
                }
            }
        }
    }
}
