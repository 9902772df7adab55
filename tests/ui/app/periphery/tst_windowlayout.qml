import QtQuick
import QtTest
import MediaControls
import VEXOVelmora
import VEXOVelmoraTranslation
import PeripheryTest
import "../../common/LayoutCheck.js" as LayoutCheck

// The fixed-size windows in every interface language: each row stays inside
// its card, no block runs into the next one, and the buttons keep their height.
TestCase {
    id: testCase
    name: "WindowLayout"
    when: windowShown

    readonly property var languages: ["zh_CN", "zh_TW", "en_US", "ja_JP", "ru_RU",
                                      "de_DE", "fr_FR", "es_ES", "it_IT"]

    Component { id: settingsComponent; SettingsWindow {} }
    Component { id: customerComponent; CustomerWindow {} }
    Component { id: upgradeComponent; UpgradeWindow {} }
    Component { id: resetComponent; ResetWindow { visible: false } }
    Component { id: autoGainComponent; AutoGainWindow { measurementDuration: 600000 } }

    function cleanup() {
        TestHelper.loadCatalogue("")
        TranslationManager.preset(0, "zh_CN")
        MessageDialogMgr.appUpdateStat = 0
        MessageDialogMgr.newVersionInfo = ""
    }

    function languageRows() {
        return languages.map(function (code, index) { return { tag: code, code: code, index: index } })
    }

    function open(component, data) {
        TranslationManager.preset(data.index, data.code)
        verify(TestHelper.loadCatalogue(data.code), "catalogue " + data.code)
        const win = createTemporaryObject(component, testCase)
        verify(win)
        win.visible = true
        tryCompare(win, "opacity", 1)
        const content = findChild(win.contentItem, "frameContent").item
        verify(content)
        tryVerify(function () { return content.width > 0 })
        return win
    }

    function find(win, name) {
        const found = findChild(win.contentItem, name)
        verify(found, name)
        return found
    }

    // Layouts settle over a few polish passes once texts re-wrap.
    function settle(win) {
        for (let i = 0; i < 3; ++i) {
            waitForItemPolished(win.contentItem)
            wait(20)
        }
    }

    function verifyLayout(area, inset, blocks, cards) {
        const faults = LayoutCheck.faults(area, inset, blocks, cards)
        verify(faults.length === 0, faults.join("\n"))
    }

    function verifyButtonHeights(win, names, height) {
        names.forEach(function (name) {
            const button = find(win, name)
            if (!button.visible)
                return
            compare(button.height, height, name)
            compare(button.background.y, 0, name + " background")
            compare(button.background.height, height, name + " background")
        })
    }

    function test_settings_data() {
        const rows = []
        languageRows().forEach(function (row) {
            ;[0, 2, 3].forEach(function (stat) {
                rows.push({ tag: row.code + " stat " + stat, code: row.code, index: row.index, stat: stat })
            })
        })
        return rows
    }

    function test_settings(data) {
        MessageDialogMgr.newVersionInfo = "2.10.3"
        MessageDialogMgr.appUpdateStat = data.stat
        const win = open(settingsComponent, data)
        settle(win)
        const scroller = find(win, "settingsScroller")
        verifyLayout(scroller.contentItem, 20,
                     [find(win, "aboutHeading"), find(win, "aboutCard"),
                      find(win, "analyticsHeading"), find(win, "analyticsCard")],
                     [find(win, "aboutCard"), find(win, "analyticsCard")])
        // The window holds all of its content: nothing is cut off or needs scrolling,
        // and it is never smaller than its usual 450 px.
        verify(win.height >= 450)
        verify(!scroller.interactive, "no scrolling needed")
        compare(scroller.contentHeight, scroller.height)
        verifyButtonHeights(win, ["updateButton"], 32)
        // The language box stays where it is whatever the update state says.
        const box = find(win, "languageBox")
        const place = box.mapToItem(null, 0, 0).y
        ;[0, 1, 2, 3, 4].forEach(function (other) {
            MessageDialogMgr.appUpdateStat = other
            settle(win)
            compare(box.mapToItem(null, 0, 0).y, place, "language box in state " + other)
            compare(scroller.contentHeight, scroller.height, "fits in state " + other)
        })
    }

    function test_settingsWithoutOverflowFillsTheWindow() {
        const win = open(settingsComponent, { code: "zh_CN", index: 0 })
        settle(win)
        const scroller = find(win, "settingsScroller")
        compare(scroller.contentHeight, scroller.height)
        verify(!scroller.interactive)
        const analytics = find(win, "analyticsCard")
        // The cards end 20 px above the window's bottom edge.
        compare(analytics.mapToItem(scroller.contentItem, 0, 0).y + analytics.height, scroller.height - 20)
        compare(analytics.height, 90)
    }

    function test_customer_data() { return languageRows() }

    function test_customer(data) {
        const win = open(customerComponent, data)
        settle(win)
        const suffix = data.index === 0 ? "Chinese" : "Other"
        verifyLayout(findChild(win.contentItem, "frameContent"), 20,
                     [find(win, "heading" + suffix), find(win, "hours" + suffix), find(win, "card" + suffix)],
                     [find(win, "card" + suffix)])
    }

    function test_upgradeFailure_data() { return languageRows() }

    function test_upgradeFailure(data) {
        const win = open(upgradeComponent, data)
        settle(win)
        verifyLayout(findChild(win.contentItem, "frameContent"), 20,
                     [find(win, "failMessage"), find(win, "buttonRow")], [])
        verifyButtonHeights(win, ["downloadButton", "relaunchButton"], 40)
    }

    function test_factoryReset_data() { return languageRows() }

    function test_factoryReset(data) {
        const win = open(resetComponent, data)
        settle(win)
        verifyLayout(findChild(win.contentItem, "frameContent"), 20,
                     [find(win, "question"), find(win, "buttonRow")], [])
        verifyButtonHeights(win, ["cancelButton", "okButton"], 40)
    }

    function test_autoGain_data() { return languageRows() }

    function test_autoGain(data) {
        const win = open(autoGainComponent, data)
        settle(win)
        const area = findChild(win.contentItem, "frameContent")
        verifyLayout(area, 20, [find(win, "gainView"), find(win, "countdown"), find(win, "buttonRow")], [])
        verifyButtonHeights(win, ["cancelButton"], 40)
        win.showResult(15)
        settle(win)
        verifyLayout(area, 20, [find(win, "successView"), find(win, "buttonRow")], [])
        verifyButtonHeights(win, ["okButton"], 40)
    }

    function test_languageListUnderItsBox_data() { return languageRows() }

    // The list opens next to its box, under it or, where the room under it is
    // short, over it; whole inside the window and clear of the title bar.
    function test_languageListUnderItsBox(data) {
        const win = open(settingsComponent, data)
        settle(win)
        const box = find(win, "languageBox")
        mouseClick(box)
        const popup = box.popup
        tryVerify(function () { return popup.opened })
        const top = popup.contentItem.mapToItem(null, 0, 0).y - popup.topPadding
        const boxTop = box.mapToItem(null, 0, 0).y
        const boxBottom = boxTop + box.height
        const titleBar = find(win, "frameTitleBar")
        verify(top >= titleBar.height - 0.5, "list top " + top + " under the title bar")
        verify(Math.round(top) === Math.round(boxBottom + 5) || Math.round(top + popup.height) === Math.round(boxTop - 5),
               "list at " + top + " next to the box " + boxTop + "-" + boxBottom)
        verify(top + popup.height <= win.height + 0.5, "list bottom " + (top + popup.height) + " in the window")
        popup.close()
        tryVerify(function () { return !popup.visible })
    }
}
