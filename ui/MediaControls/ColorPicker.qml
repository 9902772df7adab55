import QtQuick
import "ColorMath.js" as ColorMath

// Colour-choosing panel: hue/saturation field, lightness bar, HEX/RGB fields, palette.
Rectangle {
    id: root

    property var presetColors: []
    property color selectedColor: presetColors.length > 0 ? presetColors[0] : "#FF0000"
    property var dynamicColors: []
    readonly property var allColors: {
        var list = []
        var i
        for (i = 0; i < presetColors.length; ++i)
            list.push(presetColors[i])
        for (i = 0; i < dynamicColors.length; ++i)
            list.push(dynamicColors[i])
        while (list.length < 15)
            list.push("")
        return list
    }
    property bool updatingFromInput: false

    signal colorSelected(string newColor)

    width: 210
    height: 330
    color: "#292929"
    radius: 8

    function _readPresets() {
        var list = ConfigMgr.getStringList(ConfigMgr.keys.color_picker_preset_colors)
        presetColors = list ? Array.prototype.slice.call(list) : []
    }

    function _placeFromColor(c) {
        var rgb = ColorMath.channels(c)
        var hsl = ColorMath.rgbToHsl(rgb[0], rgb[1], rgb[2])
        colorSelector.hue = hsl.h
        colorSelector.saturation = hsl.s
        brightnessSelector.brightness = hsl.l
        brightnessSelector.x = hsl.l * (brightnessSlider.width - 10)
        colorSelector.x = ColorMath.clamp(hsl.h / 360 * colorArea.width - 7, 0, colorArea.width - 14)
        colorSelector.y = ColorMath.clamp((1 - hsl.s) * colorArea.height - 7, 0, colorArea.height - 14)
    }

    function flushToColor(c) {
        updatingFromInput = true
        selectedColor = c
        _placeFromColor(selectedColor)
        updatingFromInput = false
    }

    function updateSelectedColor() {
        var rgb = ColorMath.hslToRgb(colorSelector.hue, colorSelector.saturation, brightnessSelector.brightness)
        selectedColor = Qt.rgba(rgb[0] / 255, rgb[1] / 255, rgb[2] / 255, 1)
        if (updatingFromInput)
            return
        colorSelected(ColorMath.hex(rgb))
    }

    function focusOut() {
        hexText.focus = false
        rText.focus = false
        gText.focus = false
        bText.focus = false
    }

    function _refreshFields() {
        if (updatingFromInput)
            return
        var rgb = ColorMath.channels(selectedColor)
        if (!hexText.activeFocus)
            hexText.text = ColorMath.hexDigitsUpper(rgb)
        if (!rText.activeFocus)
            rText.text = String(rgb[0])
        if (!gText.activeFocus)
            gText.text = String(rgb[1])
        if (!bText.activeFocus)
            bText.text = String(rgb[2])
    }

    // A typed colour: load it, report it, and let the other fields follow.
    function _applyTyped(c) {
        flushToColor(c)
        updateSelectedColor()
        _refreshFields()
    }

    function _typedChannel(field, index) {
        if (!field.activeFocus || updatingFromInput)
            return
        var rgb = ColorMath.channels(selectedColor)
        var text = field.text
        var v = /^[0-9]+$/.test(text) ? parseInt(text, 10) : -1
        if (v >= 0 && v <= 255) {
            rgb[index] = v
            _applyTyped(Qt.rgba(rgb[0] / 255, rgb[1] / 255, rgb[2] / 255, 1))
        } else {
            field.text = String(rgb[index])
        }
    }

    function _lightnessBorder() {
        return brightnessSelector.brightness < 0.8 ? "white" : "#3E3E3E"
    }

    function _hslColor(h, s, l) {
        var rgb = ColorMath.hslToRgb(h, s, l)
        return Qt.rgba(rgb[0] / 255, rgb[1] / 255, rgb[2] / 255, 1)
    }

    // Field redraws: throttled, and skipped when the lightness hardly moved.
    property real cachedBrightness: -1

    function _requestFieldRepaint() {
        if (!repaintTimer.running)
            repaintTimer.start()
    }

    function _drawField() {
        if (cachedBrightness >= 0 && Math.abs(cachedBrightness - brightnessSelector.brightness) < 0.001)
            return
        cachedBrightness = brightnessSelector.brightness
        fieldCanvas.requestPaint()
    }

    function _pickCell(text) {
        focusOut()
        if (text === "") {
            var t = "#" + ColorMath.hexDigitsUpper(ColorMath.channels(selectedColor))
            if (presetColors.indexOf(t) < 0 && dynamicColors.indexOf(t) < 0)
                dynamicColors = dynamicColors.concat([t])
            return
        }
        selectedColor = text
        colorSelected(text)
        _placeFromColor(selectedColor)
        brightnessCanvas.requestPaint()
        _requestFieldRepaint()
    }

    onSelectedColorChanged: _refreshFields()

    Component.onCompleted: {
        presetListener.onMessage = function (messageType, data) { root._readPresets() }
        _readPresets()
        _refreshFields()
        flushToColor(selectedColor)
        _drawField()
        brightnessCanvas.requestPaint()
    }

    Timer {
        id: repaintTimer
        objectName: "repaintTimer"
        interval: 16
        repeat: false
        onTriggered: root._drawField()
    }

    // The handler is set in code: inside this module the compiled binding
    // of a function to onMessage comes out empty.
    MessageListener {
        id: presetListener
        messageTypes: [MessageBus.messageTypes.UPDATE_CONFIG_MESSAGE]
    }

    // Takes every press and hover that the contents leave, so nothing reaches the page below.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        hoverEnabled: true
    }

    Column {
        id: content
        anchors.fill: parent
        anchors.margins: 20
        spacing: 5

        Item {
            id: colorArea
            objectName: "colorArea"
            width: parent.width
            height: 90

            onVisibleChanged: {
                root.cachedBrightness = -1
                if (visible)
                    root._drawField()
            }

            Canvas {
                id: fieldCanvas
                objectName: "fieldCanvas"
                anchors.fill: parent

                // At fixed hue and lightness each channel is linear in the saturation,
                // so one vertical gradient per column gives every pixel its exact colour.
                onPaint: {
                    var ctx = getContext("2d")
                    ctx.reset()
                    var w = Math.floor(width), h = Math.floor(height)
                    if (w <= 0 || h <= 0)
                        return
                    var l = brightnessSelector.brightness
                    var r = 12
                    ctx.beginPath()
                    ctx.moveTo(r, 0)
                    ctx.lineTo(w - r, 0)
                    ctx.quadraticCurveTo(w, 0, w, r)
                    ctx.lineTo(w, h - r)
                    ctx.quadraticCurveTo(w, h, w - r, h)
                    ctx.lineTo(r, h)
                    ctx.quadraticCurveTo(0, h, 0, h - r)
                    ctx.lineTo(0, r)
                    ctx.quadraticCurveTo(0, 0, r, 0)
                    ctx.closePath()
                    ctx.clip()
                    for (var x = 0; x < w; ++x) {
                        var hue = x / w * 360
                        var g = ctx.createLinearGradient(0, 0, 0, h)
                        g.addColorStop(0, root._hslColor(hue, 1, l))
                        g.addColorStop(1, root._hslColor(hue, 0, l))
                        ctx.fillStyle = g
                        ctx.fillRect(x, 0, 1, h)
                    }
                }
            }

            Rectangle {
                id: colorSelector
                objectName: "colorSelector"
                property real hue: 0
                property real saturation: 1
                width: 14
                height: 14
                radius: 7
                color: root._hslColor(hue, saturation, brightnessSelector.brightness)
                border.width: 1
                border.color: root._lightnessBorder()

                onHueChanged: brightnessCanvas.requestPaint()
                onSaturationChanged: brightnessCanvas.requestPaint()
            }

            MouseArea {
                objectName: "colorAreaMouse"
                anchors.fill: parent
                function pick(mouse) {
                    var x = ColorMath.clamp(mouse.x, 0, width)
                    var y = ColorMath.clamp(mouse.y, 0, height)
                    colorSelector.x = ColorMath.clamp(x - 7, 0, width - 14)
                    colorSelector.y = ColorMath.clamp(y - 7, 0, height - 14)
                    colorSelector.hue = x / width * 360
                    colorSelector.saturation = 1 - y / height
                    root.focusOut()
                    root.updateSelectedColor()
                }
                onPressed: function (mouse) { pick(mouse) }
                onPositionChanged: function (mouse) { if (pressed) pick(mouse) }
            }
        }

        Row {
            width: parent.width
            height: 25
            spacing: 10

            Rectangle {
                id: preview
                objectName: "preview"
                width: 25
                height: 25
                radius: 4
                color: root.selectedColor
                border.width: 1
                border.color: root._lightnessBorder()
            }

            Item {
                id: brightnessSlider
                objectName: "brightnessSlider"
                width: parent.width - preview.width - parent.spacing
                height: 20
                anchors.verticalCenter: parent.verticalCenter

                Canvas {
                    id: brightnessCanvas
                    objectName: "brightnessCanvas"
                    anchors.fill: parent
                    anchors.margins: 2
                    onPaint: {
                        var ctx = getContext("2d")
                        ctx.reset()
                        var w = Math.floor(width), h = height
                        if (w <= 0 || h <= 0)
                            return
                        var r = 2
                        ctx.beginPath()
                        ctx.moveTo(r, 0)
                        ctx.lineTo(w - r, 0)
                        ctx.quadraticCurveTo(w, 0, w, r)
                        ctx.lineTo(w, h - r)
                        ctx.quadraticCurveTo(w, h, w - r, h)
                        ctx.lineTo(r, h)
                        ctx.quadraticCurveTo(0, h, 0, h - r)
                        ctx.lineTo(0, r)
                        ctx.quadraticCurveTo(0, 0, r, 0)
                        ctx.closePath()
                        ctx.clip()
                        for (var x = 0; x < w; ++x) {
                            ctx.fillStyle = root._hslColor(colorSelector.hue, colorSelector.saturation, x / w)
                            ctx.fillRect(x, 0, 1, h)
                        }
                    }
                }

                Rectangle {
                    id: brightnessSelector
                    objectName: "brightnessSelector"
                    property real brightness: 0
                    width: 10
                    height: 20
                    radius: 2
                    color: root._hslColor(colorSelector.hue, colorSelector.saturation, brightness)
                    border.width: 1
                    border.color: root._lightnessBorder()
                    onBrightnessChanged: root._requestFieldRepaint()
                }

                MouseArea {
                    objectName: "brightnessMouse"
                    anchors.fill: parent
                    function pick(mouse) {
                        var x = ColorMath.clamp(mouse.x, 0, width)
                        brightnessSelector.brightness = x / width
                        brightnessSelector.x = brightnessSelector.brightness * (width - 10)
                        root.focusOut()
                        root.updateSelectedColor()
                    }
                    onPressed: function (mouse) { pick(mouse) }
                    onPositionChanged: function (mouse) { if (pressed) pick(mouse) }
                }
            }
        }

        Row {
            id: fieldsRow
            width: parent.width
            spacing: 3

            Column {
                width: parent.width - 3 * 35 - 3 * parent.spacing
                spacing: 2
                Rectangle {
                    width: parent.width; height: 28; radius: 4
                    color: "transparent"; border.width: 1; border.color: "#3E3E3E"
                    TextInput {
                        id: hexText
                        objectName: "hexText"
                        anchors.fill: parent
                        color: "white"; font.pixelSize: 12
                        horizontalAlignment: TextInput.AlignHCenter
                        verticalAlignment: TextInput.AlignVCenter
                        selectByMouse: true
                        clip: true
                        validator: RegularExpressionValidator { regularExpression: /[0-9A-Fa-f]{0,6}/ }
                        onTextChanged: {
                            if (!activeFocus || root.updatingFromInput)
                                return
                            if (/^[0-9A-Fa-f]{6}$/.test(text))
                                root._applyTyped("#" + text.toUpperCase())
                        }
                    }
                }
                Text { text: "HEX"; color: "white"; opacity: 0.5; font.pixelSize: 10; anchors.horizontalCenter: parent.horizontalCenter }
            }

            ChannelField { id: rField; caption: "R"; onEdited: root._typedChannel(input, 0) }
            ChannelField { id: gField; caption: "G"; onEdited: root._typedChannel(input, 1) }
            ChannelField { id: bField; caption: "B"; onEdited: root._typedChannel(input, 2) }
        }

        Item {
            width: parent.width
            height: Math.max(0, content.height - colorArea.height - 25 - fieldsRow.height - palette.height - 4 * content.spacing)
            Rectangle {
                width: parent.width
                height: 1
                anchors.verticalCenter: parent.verticalCenter
                color: "#3E3E3E"
            }
        }

        Grid {
            id: palette
            objectName: "palette"
            columns: 5
            spacing: 5

            Repeater {
                model: root.allColors
                delegate: Rectangle {
                    objectName: "cell" + index
                    width: 28
                    height: 28
                    radius: 4
                    color: modelData === "" ? "transparent" : modelData
                    border.width: modelData === "" ? 1 : 0
                    border.color: "#3E3E3E"
                    Image {
                        anchors.centerIn: parent
                        visible: modelData === ""
                        source: "icons/minplus.svg"
                    }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: root._pickCell(modelData)
                    }
                }
            }
        }
    }

    readonly property TextInput rText: rField.input
    readonly property TextInput gText: gField.input
    readonly property TextInput bText: bField.input

    component ChannelField: Column {
        id: fieldColumn
        property string caption: ""
        signal edited()
        property alias input: input
        width: 35
        spacing: 2
        Rectangle {
            width: parent.width; height: 28; radius: 4
            color: "transparent"; border.width: 1; border.color: "#3E3E3E"
            TextInput {
                id: input
                objectName: fieldColumn.caption.toLowerCase() + "Text"
                anchors.fill: parent
                color: "white"; font.pixelSize: 12
                horizontalAlignment: TextInput.AlignHCenter
                verticalAlignment: TextInput.AlignVCenter
                selectByMouse: true
                clip: true
                validator: IntValidator { bottom: 0; top: 255 }
                onTextChanged: fieldColumn.edited()
            }
        }
        Text { text: fieldColumn.caption; color: "white"; opacity: 0.5; font.pixelSize: 10; anchors.horizontalCenter: parent.horizontalCenter }
    }
}
