import QtQuick
import QtQuick.Controls
import QtTest
import MediaControls
import VEXOVelmora
import VEXOVelmoraHIDHotplug
import VEXOVelmoraTranslation
import ScreensTest

// The smaller windows open as dialogs of the main window: the X server holds
// them transient for it, and they open centred over it wherever it stands.
TestCase {
    id: testCase
    name: "WindowPlacement"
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
    }

    // The control page of the main window, with the drawer open.
    function openControlPage() {
        HIDHotplugManager.emitConnected(k7, true)
        const welcome = main.pageStack.currentItem
        tryVerify(function () { return welcome.deviceConnectedState })
        welcome.enterControlPage()
        tryCompare(main.pageStack, "depth", 2)
        tryVerify(function () { return !main.pageStack.busy })
        return main.pageStack.currentItem
    }

    // Each window as the application opens it.
    function openers() {
        return {
            "settings": function () {
                main.runMenuRow(2)
                return main._settingsWindow
            },
            "update failure": function () {
                // A package that is not there fails the signature check.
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

    // A 1920 x 1080 screen holds the main window at its own size.
    function test_mainWindowAtItsOwnSize() {
        main = mainComponent.createObject(null)
        verify(main)
        tryCompare(main, "opacity", 1)
        tryVerify(function () {
            const m = TestHelper.xWindow(main)
            return m.width === 1300 && m.height === 800
        }, 5000, "1300 x 800: " + JSON.stringify(TestHelper.xWindow(main)))
        const m = TestHelper.xWindow(main)
        verify(m.x >= 0 && m.y >= 0 && m.x + 1300 <= 1920 && m.y + 800 <= 1080, JSON.stringify(m))
    }

    function test_dialogOfTheMainWindow_data() {
        return Object.keys(openers()).map(function (name) { return { tag: name, name: name } })
    }

    function test_dialogOfTheMainWindow(data) {
        main = mainComponent.createObject(null)
        verify(main)
        main.x = 310
        main.y = 140
        tryCompare(main, "opacity", 1)
        tryVerify(function () {
            const m = TestHelper.xWindow(main)
            return m.x === 310 && m.y === 140
        }, 5000, "main window in place")
        const win = openers()[data.name]()
        verify(win, data.name)
        tryCompare(win, "visible", true)
        compare(win.transientParent, main)
        const m = TestHelper.xWindow(main)
        const cx = m.x + Math.round((m.width - win.width) / 2)
        const cy = m.y + Math.round((m.height - win.height) / 2)
        tryVerify(function () {
            const w = TestHelper.xWindow(win)
            return w.x === cx && w.y === cy
        }, 5000, "centred over the main window at " + cx + "," + cy + ": "
           + JSON.stringify(TestHelper.xWindow(win)))
        compare(TestHelper.xWindow(win).transientFor, m.id, "transient for the main window")

        // Opened again after the main window moved, it follows.
        if (!win.isDestroy) {
            win.close()
            tryCompare(win, "visible", false)
            main.x = 420
            tryVerify(function () { return TestHelper.xWindow(main).x === 420 })
            win.visible = true
            tryVerify(function () { return TestHelper.xWindow(win).x === cx + 110 }, 5000,
                      "follows: " + JSON.stringify(TestHelper.xWindow(win)))
            win.close()
            tryCompare(win, "visible", false)
        } else {
            win.close()
        }
    }
}
