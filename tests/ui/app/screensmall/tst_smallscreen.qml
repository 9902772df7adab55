import QtQuick
import QtQuick.Controls
import QtTest
import MediaControls
import VEXOVelmora
import VEXOVelmoraHIDHotplug
import VEXOVelmoraTranslation
import ScreensTest

// A 1366 x 768 laptop screen, whole or less the desktop's panels: the main
// window opens inside the free area, as large as it allows up to its own
// 1300 x 800, with the mixer's buttons in view; each smaller window opens
// at its own size inside that area, wherever the main window stands.
TestCase {
    id: testCase
    name: "SmallScreen"
    when: windowShown

    readonly property var k7: ({ name: "VEXO Rovent K7", sn: "K7SN0001", version: "V1.02", vid: 1,
                                 pid: 0x9829, dpid: 0x9829 })

    Component {
        id: mainComponent
        Main {}
    }

    property var main: null

    function cleanup() {
        if (main)
            main.destroy()
        main = null
        wait(0)
        HIDHotplugManager.emitConnected({}, false)
        MessageDialogMgr.appInstalling = false
        TestHelper.loadCatalogue("")
        TranslationManager.preset(0, "zh_CN")
        useArea(null)
    }

    // Sets the desktop's free area (null: the whole screen) and waits for Qt
    // to read it.
    function useArea(area) {
        const a = area || [0, 0, 1366, 768]
        verify(TestHelper.setWorkArea(area ? a[0] : 0, area ? a[1] : 0, area ? a[2] : 0, area ? a[3] : 0))
        tryVerify(function () {
            const g = TestHelper.availableGeometry()
            return g.x === a[0] && g.y === a[1] && g.width === a[2] && g.height === a[3]
        }, 10000, "free area " + JSON.stringify(a) + ": " + JSON.stringify(TestHelper.availableGeometry()))
        return { x: a[0], y: a[1], width: a[2], height: a[3] }
    }

    function openMain() {
        main = mainComponent.createObject(null)
        verify(main)
        tryCompare(main, "opacity", 1)
    }

    // The window's place and size as the X server holds them, once settled
    // at the size the window asks for.
    function shown(win) {
        tryVerify(function () {
            const g = TestHelper.xWindow(win)
            return g.width === win.width && g.height === win.height
        }, 5000, "size on the X server: " + JSON.stringify(TestHelper.xWindow(win)))
        return TestHelper.xWindow(win)
    }

    function isInside(g, area) {
        return g.x >= area.x && g.y >= area.y && g.x + g.width <= area.x + area.width
               && g.y + g.height <= area.y + area.height
    }

    function verifyInside(g, area, what) {
        verify(isInside(g, area), what + " " + JSON.stringify(g) + " inside " + JSON.stringify(area))
    }

    function openControlPage() {
        HIDHotplugManager.emitConnected(k7, true)
        const welcome = main.pageStack.currentItem
        tryVerify(function () { return welcome.deviceConnectedState })
        welcome.enterControlPage()
        tryCompare(main.pageStack, "depth", 2)
        tryVerify(function () { return !main.pageStack.busy })
        return main.pageStack.currentItem
    }

    function buttonsIn(item, out) {
        if (["soloButton", "monitorButton", "mixButton"].indexOf(item.objectName) >= 0 && item.visible)
            out.push(item)
        for (let i = 0; i < item.children.length; ++i)
            buttonsIn(item.children[i], out)
        return out
    }

    function test_mainWindow_data() {
        return [
            { tag: "whole screen", area: null, width: 1300, height: 768 },
            { tag: "top panel", area: [0, 32, 1366, 736], width: 1300, height: 736 },
            { tag: "top bar and dock on the left", area: [72, 27, 1294, 741], width: 1294, height: 741 },
            { tag: "free area below the minimum", area: [40, 30, 760, 480], width: 800, height: 500 }
        ]
    }

    function test_mainWindow(data) {
        const area = useArea(data.area)
        openMain()
        const g = shown(main)
        compare(g.width, data.width)
        compare(g.height, data.height)
        if (data.width > area.width || data.height > area.height) {
            // Too small for the minimum: from the area's corner.
            compare(g.x, area.x)
            compare(g.y, area.y)
            return
        }
        verifyInside(g, area, "main window")

        // The mixer's buttons at the foot of every strip are on the screen.
        const page = openControlPage()
        waitForItemPolished(page.mainSettings)
        const buttons = []
        ;["streamMixStrip", "monitorMixStrip", "microphoneStrip"].forEach(function (name) {
            const strip = findChild(page.mainSettings, name)
            verify(strip, name)
            const own = buttonsIn(strip, [])
            verify(own.length > 0, name + " has buttons")
            Array.prototype.push.apply(buttons, own)
        })
        buttons.forEach(function (b) {
            const p = b.mapToItem(null, 0, 0)
            verify(p.y >= 30 && p.y + b.height <= main.height, b.objectName + " at " + p.y + " in the window")
            verifyInside({ x: g.x + p.x, y: g.y + p.y, width: b.width, height: b.height }, area, b.objectName)
        })
    }

    // Each window as the application opens it.
    function openers() {
        return {
            "settings": function () {
                main.runMenuRow(2)
                return main._settingsWindow
            },
            "update failure": function () {
                verify(!MessageDialogMgr.installAppPackage("/nonexistent/velmora.deb"))
                return main._settingsWindow.upgradeWindow
            },
            "equalizer": function () {
                const eq = openControlPage().deviceSettings.microphoneTab.equalizerWindow
                eq.visible = true
                return eq
            },
            "auto gain": function () {
                const page = openControlPage()
                page.openAutoGainWindow()
                return page.autoGainWindow
            },
            "factory reset": function () {
                const tab = openControlPage().deviceSettings.generalTab
                tab.openResetWindow()
                return tab._resetWindow
            }
        }
    }

    // The settings window grows with long translations: below a top panel
    // it still holds all of its content in every language.
    function test_settingsInEveryLanguage_data() {
        return ["zh_CN", "zh_TW", "en_US", "ja_JP", "ru_RU", "de_DE", "fr_FR", "es_ES", "it_IT"]
            .map(function (code, index) { return { tag: code, code: code, index: index } })
    }

    function test_settingsInEveryLanguage(data) {
        const area = useArea([0, 32, 1366, 736])
        verify(TestHelper.loadCatalogue(data.code), "catalogue " + data.code)
        TranslationManager.preset(data.index, data.code)
        openMain()
        main.runMenuRow(2)
        const win = main._settingsWindow
        tryCompare(win, "visible", true)
        shown(win)
        tryVerify(function () { return isInside(TestHelper.xWindow(win), area) }, 5000,
                  "inside " + JSON.stringify(area) + ": " + JSON.stringify(TestHelper.xWindow(win)))
        verify(Math.ceil(win.contentNeed) <= win.height, "content " + win.contentNeed + " in " + win.height)
    }

    // A language picked in the settings window makes it taller: with the
    // main window dragged off to the corner the settings window stands at
    // the area's bottom edge, and it moves up to stay inside the area.
    function test_settingsGrowsInsideTheArea_data() {
        return [{ tag: "ru_RU", code: "ru_RU", index: 4 }, { tag: "de_DE", code: "de_DE", index: 5 }]
    }

    function test_settingsGrowsInsideTheArea(data) {
        const area = useArea([0, 32, 1366, 736])
        openMain()
        main.x = 900
        main.y = 400
        tryVerify(function () {
            const m = TestHelper.xWindow(main)
            return m.x === 900 && m.y === 400
        }, 5000, "main window moved")
        main.runMenuRow(2)
        const win = main._settingsWindow
        tryCompare(win, "visible", true)
        const before = shown(win).height
        verify(TestHelper.loadCatalogue(data.code), "catalogue " + data.code)
        TranslationManager.preset(data.index, data.code)
        tryVerify(function () { return win.height > before }, 5000, "taller than " + before)
        verify(Math.ceil(win.contentNeed) <= win.height, "content " + win.contentNeed + " in " + win.height)
        shown(win)
        tryVerify(function () { return isInside(TestHelper.xWindow(win), area) }, 5000,
                  "inside " + JSON.stringify(area) + ": " + JSON.stringify(TestHelper.xWindow(win)))
        win.close()
        tryCompare(win, "visible", false)
    }

    function test_smallerWindow_data() {
        const rows = []
        Object.keys(openers()).forEach(function (name) {
            rows.push({ tag: name + ", main window in place", name: name, move: false })
            rows.push({ tag: name + ", main window dragged off to the corner", name: name, move: true })
        })
        return rows
    }

    // With the main window half off the screen, the window opens at the
    // area's edge instead of centred over it.
    function test_smallerWindow(data) {
        const area = useArea([0, 32, 1366, 736])
        openMain()
        if (data.move) {
            main.x = 900
            main.y = 400
            tryVerify(function () {
                const m = TestHelper.xWindow(main)
                return m.x === 900 && m.y === 400
            }, 5000, "main window moved")
        }
        const win = openers()[data.name]()
        verify(win, data.name)
        tryCompare(win, "visible", true)
        const g = shown(win)
        verify(win.width <= area.width && win.height <= area.height, "fits: " + win.width + " x " + win.height)
        if (win.maximumWidth === win.minimumWidth)
            compare(g.width, win.minimumWidth)
        if (win.maximumHeight === win.minimumHeight)
            compare(g.height, win.minimumHeight)
        tryVerify(function () { return isInside(TestHelper.xWindow(win), area) }, 5000, "inside " + JSON.stringify(area) + ": " + JSON.stringify(TestHelper.xWindow(win)))
        const kept = !win.isDestroy
        win.close()
        if (kept)
            tryCompare(win, "visible", false)
    }
}
