import QtQuick
import QtTest
import MediaControls
import "qrc:/qt/qml/MediaControls/ColorMath.js" as ColorMath

Item {
    id: host
    width: 400
    height: 400

    Component { id: pickerComp; ColorPicker {} }
    Component { id: spyComp; SignalSpy { signalName: "colorSelected" } }

    TestCase {
        name: "ColorPicker"
        when: windowShown

        readonly property var defaultPresets: ["#FF0000", "#FF7F00", "#FBFC00", "#00FC00", "#00FCFD", "#0000FF", "#FF00FF", "#FFFFFF"]

        function init() {
            ConfigMgr.removeValue(ConfigMgr.keys.color_picker_preset_colors)
            ConfigMgr.setStringList(ConfigMgr.keys.color_picker_preset_colors, defaultPresets)
        }

        function make(props) {
            var p = createTemporaryObject(pickerComp, host, props || {})
            verify(p)
            waitForItemPolished(findChild(p, "palette"))
            var spy = createTemporaryObject(spyComp, host, { target: p })
            return { p: p, spy: spy,
                     field: findChild(p, "colorAreaMouse"), bar: findChild(p, "brightnessMouse"),
                     marker: findChild(p, "colorSelector"), handle: findChild(p, "brightnessSelector"),
                     hex: findChild(p, "hexText") }
        }

        function hexOf(c) { return ColorMath.hex(ColorMath.channels(c)) }

        // 8-bit colour -> HSL -> 8-bit colour is the identity.
        function test_roundTrip() {
            for (var r = 0; r < 256; r += 5)
                for (var g = 0; g < 256; g += 5)
                    for (var b = 0; b < 256; b += 5) {
                        var hsl = ColorMath.rgbToHsl(r, g, b)
                        var back = ColorMath.hslToRgb(hsl.h, hsl.s, hsl.l)
                        if (back[0] !== r || back[1] !== g || back[2] !== b)
                            fail("round trip of " + [r, g, b] + " gave " + back)
                    }
            for (var v = 0; v < 256; ++v) {
                var grey = ColorMath.rgbToHsl(v, v, v)
                compare(grey.h, 0); compare(grey.s, 0)
                compare(ColorMath.hslToRgb(0, 0, grey.l), [v, v, v])
            }
        }

        function test_load_data() {
            return [
                { tag: "red", color: "#FF0000", h: 0, s: 1, l: 0.5 },
                { tag: "orange", color: "#FF7F00", h: 29.882, s: 1, l: 0.5 },
                { tag: "accent", color: "#0075FF", h: 212.47, s: 1, l: 0.5 },
                { tag: "dark teal", color: "#1E5050", h: 180, s: 0.4545, l: 0.2157 },
                { tag: "grey", color: "#808080", h: 0, s: 0, l: 0.50196 },
                { tag: "black", color: "#000000", h: 0, s: 0, l: 0 },
                { tag: "white", color: "#FFFFFF", h: 0, s: 0, l: 1 }
            ]
        }

        // A load places marker and handle from the colour's HSL and reports nothing.
        function test_load(data) {
            var t = make()
            var w = findChild(t.p, "colorArea").width, fh = findChild(t.p, "colorArea").height
            var bw = findChild(t.p, "brightnessSlider").width
            t.p.flushToColor(data.color)
            compare(t.spy.count, 0)
            compare(hexOf(t.p.selectedColor), data.color.toLowerCase())
            fuzzyCompare(t.marker.hue, data.h, 0.01)
            fuzzyCompare(t.marker.saturation, data.s, 0.001)
            fuzzyCompare(t.handle.brightness, data.l, 0.001)
            fuzzyCompare(t.handle.x, data.l * (bw - 10), 0.01)
            fuzzyCompare(t.marker.x, Math.max(0, Math.min(w - 14, data.h / 360 * w - 7)), 0.01)
            fuzzyCompare(t.marker.y, Math.max(0, Math.min(fh - 14, (1 - data.s) * fh - 7)), 0.01)
            // Built back from the loaded state, the colour is unchanged.
            t.p.updateSelectedColor()
            compare(t.spy.count, 1)
            compare(t.spy.signalArguments[0][0], data.color.toLowerCase())
        }

        function test_creationLoadsHolderColour() {
            var t = make({ selectedColor: "#00ff00" })
            fuzzyCompare(t.marker.hue, 120, 0.01)
            fuzzyCompare(t.handle.brightness, 0.5, 0.001)
            compare(t.hex.text, "00FF00")
            compare(t.p.rText.text, "0")
            compare(t.p.gText.text, "255")
            compare(t.spy.count, 0)
        }

        function test_fieldDragClamps_data() {
            return [
                { tag: "past top left", dx: -40, dy: -40, hue: 0, sat: 1, color: "#ff0000" },
                { tag: "past top right", dx: 1000, dy: -40, hue: 360, sat: 1, color: "#ff0000" },
                { tag: "past bottom", dx: 85, dy: 500, hue: 180, sat: 0, color: "#808080" },
                { tag: "inside", dx: 85, dy: 45, hue: 180, sat: 0.5, color: "#40bfbf" }
            ]
        }

        function test_fieldDragClamps(data) {
            var t = make()
            t.p.flushToColor("#FF0000")
            var w = t.field.width, h = t.field.height
            mousePress(t.field, 10, 10)
            compare(t.spy.count, 1)
            mouseMove(t.field, data.dx, data.dy)
            compare(t.spy.count, 2)
            fuzzyCompare(t.marker.hue, data.hue, 1e-9)
            fuzzyCompare(t.marker.saturation, data.sat, 1e-9)
            compare(t.spy.signalArguments[1][0], data.color)
            verify(t.marker.x >= 0 && t.marker.x <= w - 14)
            verify(t.marker.y >= 0 && t.marker.y <= h - 14)
            mouseRelease(t.field, data.dx, data.dy)
            compare(t.spy.count, 2, "release reports nothing")
        }

        function test_barDragClamps_data() {
            return [
                { tag: "past left", dx: -50, light: 0, color: "#000000" },
                { tag: "past right", dx: 1000, light: 1, color: "#ffffff" }
            ]
        }

        function test_barDragClamps(data) {
            var t = make()
            t.p.flushToColor("#0075FF")
            mousePress(t.bar, 20, 10)
            mouseMove(t.bar, data.dx, 10)
            compare(t.handle.brightness, data.light)
            compare(t.spy.signalArguments[t.spy.count - 1][0], data.color)
            compare(t.handle.x, data.light * (t.bar.width - 10))
            mouseRelease(t.bar, data.dx, 10)
            compare(hexOf(t.p.selectedColor), data.color)
        }

        function clearAndType(field, keys) {
            // Typing replaces the selected text.
            field.forceActiveFocus()
            verify(field.activeFocus)
            field.selectAll()
            for (var i = 0; i < keys.length; ++i)
                keyClick(keys[i])
        }

        function test_hexNeedsSixDigits() {
            var t = make()
            t.p.flushToColor("#0000FF")
            clearAndType(t.hex, [Qt.Key_F, Qt.Key_F, Qt.Key_F])
            compare(t.spy.count, 0)
            compare(t.hex.text.toUpperCase(), "FFF")
            compare(hexOf(t.p.selectedColor), "#0000ff")
            keyClick(Qt.Key_0); keyClick(Qt.Key_0)
            compare(t.spy.count, 0)
            keyClick(Qt.Key_0)
            compare(t.spy.count, 1)
            compare(t.spy.signalArguments[0][0], "#fff000")
            compare(hexOf(t.p.selectedColor), "#fff000")
            compare(t.p.rText.text, "255")
            compare(t.p.bText.text, "0")
            keyClick(Qt.Key_G)
            compare(t.hex.text.toUpperCase(), "FFF000", "only hex digits are taken")
        }

        function test_channelTyping() {
            var t = make()
            t.p.flushToColor("#FF0000")
            clearAndType(t.p.gText, [Qt.Key_1, Qt.Key_2, Qt.Key_8])
            var sent = t.spy.signalArguments.map(function (a) { return a[0] })
            compare(sent, ["#ff0100", "#ff0c00", "#ff8000"])
            compare(t.hex.text, "FF8000")
            compare(t.p.gText.text, "128")
        }

        // Emptying a channel puts its value back at once and reports the colour again.
        function test_emptyChannelRefills() {
            var t = make()
            t.p.flushToColor("#336699")
            t.p.rText.forceActiveFocus()
            t.p.rText.selectAll()
            keyClick(Qt.Key_Backspace)
            compare(t.p.rText.text, "51")
            compare(t.spy.count, 1)
            compare(t.spy.signalArguments[0][0], "#336699")
        }

        function test_paletteCellKeepsStoredText() {
            var t = make()
            t.p.flushToColor("#0000FF")
            t.p.rText.forceActiveFocus()
            mouseClick(findChild(t.p, "cell1"))
            compare(t.spy.count, 1)
            compare(t.spy.signalArguments[0][0], "#FF7F00")
            compare(hexOf(t.p.selectedColor), "#ff7f00")
            verify(!t.p.rText.activeFocus)
            compare(t.p.rText.text, "255")
            compare(t.hex.text, "FF7F00")
            fuzzyCompare(t.marker.hue, 29.882, 0.01)
            fuzzyCompare(t.handle.brightness, 0.5, 0.001)
        }

        function test_addToPalette() {
            var t = make()
            compare(t.p.allColors.length, 15)
            compare(t.p.allColors[8], "")
            t.p.flushToColor("#123456")
            mouseClick(findChild(t.p, "cell8"))
            compare(t.p.dynamicColors, ["#123456"])
            compare(t.p.allColors[8], "#123456")
            mouseClick(findChild(t.p, "cell9"))
            compare(t.p.dynamicColors, ["#123456"], "already added")
            t.p.flushToColor("#ff7f00")
            mouseClick(findChild(t.p, "cell9"))
            compare(t.p.dynamicColors, ["#123456"], "already a preset")
            for (var i = 1; i <= 6; ++i) {
                t.p.flushToColor(Qt.rgba(i / 10, 0.2, 0.3, 1))
                mouseClick(findChild(t.p, "cell" + (8 + i)))
            }
            compare(t.p.dynamicColors.length, 7)
            compare(t.p.allColors.length, 15)
            verify(t.p.allColors.indexOf("") < 0, "no cell left to add to")
            compare(t.spy.count, 0)
            // Added colours belong to this panel only.
            var other = make()
            compare(other.p.dynamicColors, [])
        }

        function test_focusedFieldKeepsText() {
            var t = make()
            t.p.flushToColor("#FF0000")
            clearAndType(t.p.bText, [Qt.Key_7])
            var typed = t.p.bText.text
            compare(typed, "7")
            var hue = t.marker.hue
            t.p.selectedColor = "#00FF00"
            compare(t.p.bText.text, typed)
            compare(t.p.rText.text, "0")
            compare(t.hex.text, "00FF00")
            // An assignment leaves the marker where it was.
            compare(t.marker.hue, hue)
        }

        function test_presetsFromConfig() {
            ConfigMgr.setStringList(ConfigMgr.keys.color_picker_preset_colors, ["#112233", "#445566"])
            var t = make()
            compare(t.p.presetColors, ["#112233", "#445566"])
            compare(hexOf(t.p.selectedColor), "#112233")
            compare(t.p.allColors.length, 15)
            compare(t.p.allColors[2], "")
            ConfigMgr.setStringList(ConfigMgr.keys.color_picker_preset_colors, defaultPresets)
            MessageBus.publishUpdateConfigMessage(true)
            compare(t.p.presetColors, defaultPresets)
            compare(hexOf(t.p.selectedColor), "#112233", "a reload does not reload the colour")
        }

        function test_fieldRedrawThrottle() {
            var t = make()
            var timer = findChild(t.p, "repaintTimer")
            tryVerify(function() { return !timer.running })
            t.p.flushToColor("#336699")
            verify(timer.running)
            tryVerify(function() { return !timer.running })
            fuzzyCompare(t.p.cachedBrightness, t.handle.brightness, 1e-9)
            findChild(t.p, "colorArea").visible = false
            compare(t.p.cachedBrightness, -1)
        }

        // The field shows full hues at the top fading to grey at the bottom.
        function test_fieldPixels() {
            var t = make()
            t.p.flushToColor("#FF0000")
            wait(50)
            waitForRendering(t.p)
            var area = findChild(t.p, "colorArea")
            var img = grabImage(t.p)
            var o = area.mapToItem(t.p, 0, 0)
            var top = img.pixel(o.x + 40, o.y + 1)
            var hsl = ColorMath.rgbToHsl(Math.round(top.r * 255), Math.round(top.g * 255), Math.round(top.b * 255))
            fuzzyCompare(hsl.s, 1, 0.05)
            fuzzyCompare(hsl.h, 40 / area.width * 360, 6)
            var mid = img.pixel(o.x + 40, o.y + 45)
            var want = ColorMath.hslToRgb(40 / area.width * 360, 1 - 45.5 / area.height, 0.5)
            fuzzyCompare(mid.r * 255, want[0], 3)
            fuzzyCompare(mid.g * 255, want[1], 3)
            fuzzyCompare(mid.b * 255, want[2], 3)
            var bottom = img.pixel(o.x + 40, o.y + area.height - 2)
            fuzzyCompare(bottom.r, bottom.b, 0.05)
            var corner = img.pixel(o.x, o.y)
            verify(Qt.colorEqual(corner, t.p.color), "corner is outside the rounded outline " + corner)
        }
    }
}
