import QtQuick
import QtQuick.Controls
import QtTest
import MediaControls
import VEXOVelmoraSettings

Item {
    id: host
    width: 600
    height: 800

    Component { id: singleComp; CustomColorSelect { width: 240 } }
    Component { id: multComp; CustomMultColorSelect { width: 300 } }
    Component { id: cycComp; CustomCycColorSelect { width: 300 } }
    Component {
        id: boxedMultComp
        Item {
            property alias selector: boxed
            CustomMultColorSelect { id: boxed; width: 300; selectedPresetIndex: 3 }
        }
    }
    Component {
        id: flickComp
        Flickable {
            width: 400; height: 200
            contentWidth: 400; contentHeight: 1000
            property alias selector: sel
            Item {
                width: 400; height: 1000
                CustomColorSelect { id: sel; y: 20; width: 240 }
            }
        }
    }

    TestCase {
        id: tc
        name: "ColourSelectors"
        when: windowShown

        readonly property var loop: ["#FF0000", "#FF7F00", "#FFFF00", "#00FF00", "#00FFFF", "#0000FF", "#8000FF"]

        // Records every signal of a selector, in order, as [name, args...].
        function record(sel, names) {
            var log = []
            names.forEach(function (n) {
                sel[n].connect(function () {
                    var entry = [n]
                    for (var i = 0; i < arguments.length; ++i) {
                        var a = arguments[i]
                        entry.push(a !== null && typeof a === "object" ? Array.prototype.slice.call(a) : a)
                    }
                    log.push(entry)
                })
            })
            return log
        }

        function make(comp, props) {
            var s = createTemporaryObject(comp, host, props || {})
            verify(s)
            waitForItemPolished(s)
            return s
        }

        function init() {
            ConfigMgr.removeValue("color_bg_wave_color_")
            host.height = 800
        }

        // ---- single colour

        function test_singleOpenCloseWithoutPick() {
            // Low enough that the popup clears the window's top margin.
            var s = make(singleComp, { selectedColor: "#00FF00", y: 50 })
            var log = record(s, ["colorChanged", "changeComplete"])
            var popup = findChild(s, "popup")
            mouseClick(findChild(s, "comboMouse"))
            tryVerify(function() { return popup.opened })
            fuzzyCompare(popup.y, findChild(s, "combo").height + 3, 0.01)
            mouseClick(findChild(s, "comboMouse"))
            tryVerify(function() { return !popup.visible })
            compare(log, [["changeComplete", "#00ff00", false]])
        }

        function test_singlePickAndClose() {
            var s = make(singleComp)
            var log = record(s, ["colorChanged", "changeComplete"])
            var popup = findChild(s, "popup")
            mouseClick(findChild(s, "comboMouse"))
            tryVerify(function() { return popup.opened })
            var picker = findChild(s, "picker")
            waitForItemPolished(findChild(picker, "palette"))
            mouseClick(findChild(picker, "cell1"))
            verify(popup.opened, "a pick leaves the popup open")
            compare(log, [["colorChanged", "#FF7F00"]])
            compare(findChild(s, "combo").displayText, "#ff7f00")
            keyClick(Qt.Key_Escape)
            tryVerify(function() { return !popup.visible })
            compare(log[1], ["changeComplete", "#ff7f00", false])
        }

        function test_singleReset() {
            var s = make(singleComp, { selectedColor: "#123456" })
            var log = record(s, ["colorChanged", "changeComplete"])
            var picker = findChild(s, "picker")
            mouseClick(findChild(s, "resetButton"))
            compare(log, [["colorChanged", "#0075ff"], ["changeComplete", "#0075ff", true]])
            compare(picker.selectedColor, Qt.color("#0075FF"))
            fuzzyCompare(findChild(picker, "colorSelector").hue, 212.47, 0.01)
        }

        // The picker keeps its own state; the page's later colour only reaches the swatch.
        function test_singlePickerNotReloadedOnOpen() {
            var s = make(singleComp, { selectedColor: "#FF0000" })
            var picker = findChild(s, "picker")
            s.selectedColor = "#00FF00"
            compare(findChild(s, "combo").displayText, "#00ff00")
            mouseClick(findChild(s, "comboMouse"))
            tryVerify(function() { return findChild(s, "popup").opened })
            compare(picker.selectedColor, Qt.color("#FF0000"))
        }

        function test_scrollClosesPopup() {
            var f = make(flickComp)
            var s = f.selector
            var log = record(s, ["changeComplete"])
            var popup = findChild(s, "popup")
            mouseClick(findChild(s, "comboMouse"))
            tryVerify(function() { return popup.opened })
            f.contentY = 30
            tryVerify(function() { return !popup.visible })
            compare(log, [["changeComplete", "#0075ff", false]])
            // Closed, the flickable no longer matters.
            f.contentY = 60
            compare(log.length, 1)
        }

        // ---- gradients

        function test_gradientOfN_data() {
            var bkr = ["#000000", "#FF0000", "#0000FF"]
            return [
                { tag: "five", stops: bkr, n: 5, want: ["#000000", "#800000", "#FF0000", "#800080", "#0000FF"] },
                { tag: "four", stops: bkr, n: 4, want: ["#000000", "#FF0000", "#800080", "#0000FF"] },
                { tag: "three", stops: bkr, n: 3, want: bkr },
                { tag: "two skips the middle stop", stops: ["#AABBCC", "#FF0000", "#0000FF"], n: 2, want: ["#aabbcc", "#0000FF"] },
                { tag: "one", stops: ["#AABBCC", "#FF0000", "#0000FF"], n: 1, want: ["#aabbcc"] },
                { tag: "zero", stops: bkr, n: 0, want: [] },
                { tag: "negative", stops: bkr, n: -2, want: [] },
                { tag: "two stops", stops: ["#000000", "#FFFFFF"], n: 3, want: ["#000000", "#808080", "#ffffff"] },
                { tag: "four stops", stops: ["#000000", "#FF0000", "#00FF00", "#0000FF"], n: 4,
                  want: ["#000000", "#ff0000", "#00ff00", "#0000FF"] },
                { tag: "short texts", stops: ["#000", "#F00", "#00F"], n: 5, want: ["#000", "#800000", "#F00", "#800080", "#00F"] }
            ]
        }

        function test_gradientOfN(data) {
            var s = make(multComp)
            compare(s.generateGradientColors(data.stops, data.n), data.want)
        }

        function test_gradientOfThirty() {
            var s = make(multComp)
            var stops = ["#102030", "#A0B0C0", "#FFFFFF"]
            var g = s.generateGradientColors(stops, 30)
            compare(g.length, 30)
            compare(g[0], "#102030")
            compare(g[14], "#A0B0C0")
            compare(g[29], "#FFFFFF")
            compare(g[7], s.interpolateColor(stops[0], stops[1], 0.5))
            compare(g[7], "#586878")
            compare(g[15], s.interpolateColor(stops[1], stops[2], 1 / 15))
            s.selectedGradient = stops
            compare(s.getCurrentGradientXColors(30), g)
            compare(s.getPresetGradient30Colors(0)[14], ConfigMgr.color_illusory_color_list[0][1])
        }

        function test_gradientFailures() {
            var s = make(multComp)
            ignoreWarning(/渐变色数组至少需要2个颜色/)
            compare(s.generateGradientColors(["#FF0000"], 5), [])
            ignoreWarning(/渐变色数组至少需要2个颜色/)
            compare(s.generateGradientColors(null, 5), [])
            ignoreWarning(/无效的颜色格式: #12345/)
            compare(s.interpolateColor("#12345", "#FFFFFF", 0), "#000000")
            ignoreWarning(/无效的颜色格式: #GG0000/)
            compare(s.interpolateColor("#GG0000", "#000000", 1), "#000000")
            ignoreWarning(/无效的预设索引: 3/)
            compare(s.getPresetGradient30Colors(3), [])
            compare(s.interpolateColor("#000000", "#FFFFFF", 7), "#ffffff", "t is bounded")
        }

        function test_presetButton() {
            var s = make(multComp)
            var log = record(s, ["gradientChanged", "changeComplete"])
            mouseClick(findChild(s, "preset2"))
            var p2 = ConfigMgr.color_illusory_color_list[2]
            compare(s.selectedPresetIndex, 2)
            compare(log, [["gradientChanged", 2, p2], ["changeComplete", 2, p2, false]])
            // The selector holds a copy; the preset list stays as it is.
            s.selectedGradient[0] = "#000000"
            compare(ConfigMgr.color_illusory_color_list[2][0], "#E02903")
        }

        function test_customWithNothingStored() {
            var s = make(multComp, { customKey: "color_bg_wave_color_" })
            mouseClick(findChild(s, "preset1"))
            var log = record(s, ["gradientChanged", "changeComplete"])
            mouseClick(findChild(s, "customButton"))
            var p1 = ConfigMgr.color_illusory_color_list[1]
            compare(s.selectedPresetIndex, 3)
            compare(log, [["gradientChanged", 3, p1], ["changeComplete", 3, p1, false]])
            compare(ConfigMgr.getStringList("color_bg_wave_color_", []), p1)
            compare(SettingsManager.getStringList("color_bg_wave_color_"), p1)
            verify(findChild(s, "handles").visible)
        }

        function test_customReadsStored_data() {
            return [
                { tag: "three stops", stored: ["#111111", "#222222", "#333333"], used: true },
                { tag: "two stops", stored: ["#111111", "#222222"], used: false },
                { tag: "four stops", stored: ["#111111", "#222222", "#333333", "#444444"], used: false },
                { tag: "unreadable stop", stored: ["#111111", "undefined", "#333333"], used: false }
            ]
        }

        function test_customReadsStored(data) {
            ConfigMgr.setStringList("color_bg_wave_color_", data.stored)
            var s = make(multComp, { customKey: "color_bg_wave_color_" })
            mouseClick(findChild(s, "customButton"))
            compare(s.selectedGradient, data.used ? data.stored : ConfigMgr.color_illusory_color_list[0])
        }

        function test_resetForgetsCustom() {
            ConfigMgr.setStringList("color_bg_wave_color_", ["#111111", "#222222", "#333333"])
            var s = make(multComp, { customKey: "color_bg_wave_color_" })
            mouseClick(findChild(s, "customButton"))
            var log = record(s, ["gradientChanged", "changeComplete"])
            var rb = findChild(s, "resetButton")
            // Two quick test clicks would read as a double click.
            wait(Qt.styleHints.mouseDoubleClickInterval + 50)
            mouseClick(rb)
            var p0 = ConfigMgr.color_illusory_color_list[0]
            compare(log, [["gradientChanged", 0, p0], ["changeComplete", 0, p0, true]])
            verify(!SettingsManager.contains("color_bg_wave_color_"))
            mouseClick(findChild(s, "customButton"))
            compare(s.selectedGradient, p0)
        }

        // A page hands over the list it stored; one it cannot read falls back to the first preset.
        function test_unreadableStoredGradient_data() {
            return [
                { tag: "unreadable stop", stops: ["#111111", "undefined", "#333333"] },
                { tag: "two stops", stops: ["#111111", "#222222"] },
                { tag: "empty", stops: [] },
                { tag: "no hash", stops: ["111111", "222222", "333333"] }
            ]
        }

        function test_unreadableStoredGradient(data) {
            var s = make(multComp, { selectedPresetIndex: 3 })
            var p0 = ConfigMgr.color_illusory_color_list[0]
            ignoreWarning(/无效的渐变色/)
            s.selectedGradient = data.stops
            compare(s.selectedGradient, p0)
            compare(s.getCurrentGradientXColors(30).length, 30)
            waitForItemPolished(s)
            mouseClick(findChild(s, "handle1"))
            var popup = findChild(s, "popup")
            tryVerify(function() { return popup.opened }, 1000, "the stop's picker opens")
            compare(findChild(s, "picker").selectedColor, Qt.color(p0[1]))
            popup.close()
            tryVerify(function() { return !popup.visible })
            compare(ConfigMgr.color_illusory_color_list[0], p0, "the preset stays as it is")
        }

        function test_readableShortTextsKept() {
            var s = make(multComp)
            s.selectedGradient = ["#000", "#F00", "#00f"]
            compare(s.selectedGradient, ["#000", "#F00", "#00f"])
        }

        function test_editStop() {
            var s = make(multComp, { customKey: "color_bg_wave_color_" })
            mouseClick(findChild(s, "customButton"))
            waitForItemPolished(s)
            var stops = s.selectedGradient.slice()
            var log = record(s, ["gradientChanged", "changeComplete"])
            mouseClick(findChild(s, "handle2"))
            var popup = findChild(s, "popup")
            tryVerify(function() { return popup.opened })
            compare(s.selectedColorIndex, 2)
            compare(popup.x, 280)
            compare(popup.y, 61)
            var picker = findChild(s, "picker")
            compare(picker.selectedColor, Qt.color(stops[2]))
            // A pick equal to the stop's colour at opening changes nothing.
            picker.colorSelected(stops[2].toLowerCase())
            compare(log.length, 0)
            picker.colorSelected("#010203")
            picker.colorSelected(stops[2].toLowerCase())
            compare(log, [["gradientChanged", 3, [stops[0], stops[1], "#010203"]]])
            picker.colorSelected("#0a0b0c")
            compare(log[1], ["gradientChanged", 3, [stops[0], stops[1], "#0a0b0c"]])
            popup.close()
            tryVerify(function() { return !popup.visible })
            compare(log[2], ["changeComplete", 3, [stops[0], stops[1], "#0a0b0c"], false])
            compare(SettingsManager.getStringList("color_bg_wave_color_"), [stops[0], stops[1], "#0a0b0c"])
        }

        function test_stopPopupPlacement_data() {
            return [
                { tag: "stop 0", stop: 0, cw: 600, ch: 500, x: 0, y: 61 },
                { tag: "stop 1", stop: 1, cw: 600, ch: 500, x: 140, y: 61 },
                { tag: "stop 2 past the right edge", stop: 2, cw: 400, ch: 500, x: 180, y: 61 },
                { tag: "no room below", stop: 1, cw: 600, ch: 300, x: 140, y: -289 },
                { tag: "narrow container", stop: 1, cw: 150, ch: 500, x: 10, y: 61 }
            ]
        }

        function test_stopPopupPlacement(data) {
            // The container sits where the popup fits inside the window's
            // margins either way, so only its own placement decides.
            var box = make(boxedMultComp, { width: data.cw, height: data.ch, x: 20, y: 340 })
            var s = box.selector
            s.showColorPicker(data.stop)
            var popup = findChild(s, "popup")
            compare(popup.x, data.x)
            compare(popup.y, data.y)
            popup.close()
        }

        // ---- colour loop

        function test_cycAdd() {
            var s = make(cycComp, { colorList: ["#111111", "#222222"] })
            var log = record(s, ["colorsChanged", "changeComplete"])
            mouseClick(findChild(s, "addButton"))
            var want = ["#111111", "#222222", "#222222"]
            compare(s.selectedIndex, 2)
            compare(log, [["colorsChanged", want], ["changeComplete", want, false]])
            var popup = findChild(s, "popup")
            tryVerify(function() { return popup.opened })
            compare(findChild(s, "picker").selectedColor, Qt.color("#222222"))
            findChild(s, "picker").colorSelected("#abcdef")
            compare(log[2], ["colorsChanged", ["#111111", "#222222", "#abcdef"]])
            popup.close()
            tryVerify(function() { return !popup.visible })
            compare(log[3], ["changeComplete", ["#111111", "#222222", "#abcdef"], false])
        }

        function test_cycLimits() {
            var s = make(cycComp)
            compare(s.colorList, loop)
            verify(!findChild(s, "addButton").visible)
            var log = record(s, ["colorsChanged", "changeComplete"])
            s.addColor("#000000")
            compare(s.colorList.length, 7)
            s.colorList = ["#111111"]
            verify(findChild(s, "addButton").visible)
            verify(!findChild(s, "deleteButton").visible)
            s.removeColor(0)
            compare(s.colorList, ["#111111"])
            compare(log.length, 0)
        }

        function test_cycDelete_data() {
            return [
                { tag: "last entry", sel: 2, want: ["#111111", "#222222"], after: 1 },
                { tag: "middle entry", sel: 1, want: ["#111111", "#333333"], after: 1 },
                { tag: "first entry", sel: 0, want: ["#222222", "#333333"], after: 0 }
            ]
        }

        function test_cycDelete(data) {
            var s = make(cycComp, { colorList: ["#111111", "#222222", "#333333"] })
            mouseClick(findChild(s, "swatch" + data.sel))
            compare(s.selectedIndex, data.sel)
            var log = record(s, ["colorsChanged", "changeComplete"])
            mouseClick(findChild(s, "deleteButton"))
            compare(s.colorList, data.want)
            compare(s.selectedIndex, data.after)
            compare(log, [["colorsChanged", data.want], ["changeComplete", data.want, false]])
        }

        function test_cycReset() {
            var s = make(cycComp)
            s.selectedIndex = 3
            s.chargeColor("#000000")
            s.removeColor(0)
            var log = record(s, ["colorsChanged", "changeComplete"])
            mouseClick(findChild(s, "resetButton"))
            compare(s.colorList, loop)
            compare(s.selectedIndex, 0)
            compare(log, [["colorsChanged", loop], ["changeComplete", loop, true]])
            compare(Array.prototype.slice.call(ConfigMgr.defaults.color_bg_bln_cyc_color), loop)
        }

        function test_cycDoubleClickOpensPicker() {
            var s = make(cycComp)
            mouseDoubleClickSequence(findChild(s, "swatch4"))
            compare(s.selectedIndex, 4)
            tryVerify(function() { return findChild(s, "popup").opened })
            compare(findChild(s, "picker").selectedColor, Qt.color("#00FFFF"))
        }

        // Placed in the container, converted into the selector's own coordinates.
        function test_cycPopupPlacement() {
            var s = make(cycComp, { x: 100, y: 40 })
            s.showColorPicker()
            var popup = findChild(s, "popup")
            compare(popup.x + s.x, 100 + s.width / 2 - 105)
            compare(popup.y + s.y, 40 + s.height + 10)
            popup.close()
            // A container with room neither below nor above: the popup is centred in it.
            host.height = 500
            s.y = 300
            s.showColorPicker()
            compare(popup.y + s.y, 300 - 340 < 10 ? (host.height - 330) / 2 : 300 - 340)
            popup.close()
        }
    }
}
