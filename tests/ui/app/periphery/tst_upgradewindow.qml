import QtQuick
import QtTest
import MediaControls
import VEXOVelmora
import VEXOVelmoraSystemBridge
import VEXOVelmoraTranslation
import PeripheryTest

TestCase {
    id: testCase
    name: "UpgradeWindow"
    when: windowShown

    Component {
        id: upgradeComponent
        UpgradeWindow {}
    }

    function init() {
        SystemBridge.clearCalls()
        TestHelper.clearUrls()
        TranslationManager.preset(0, "zh_CN")
    }

    function showWindow() {
        const win = createTemporaryObject(upgradeComponent, testCase)
        verify(win, "UpgradeWindow is created")
        compare(win.visible, false)
        win.visible = true
        tryCompare(win, "opacity", 1)
        tryVerify(function () { return win.contentItem.width > 0 })
        return win
    }

    function item(win, name) {
        const found = findChild(win.contentItem, name)
        verify(found, name)
        return found
    }

    function test_downloadPageByLanguage_data() {
        return [
            { tag: "zh_CN", index: 0, code: "zh_CN", english: false },
            { tag: "zh_TW", index: 1, code: "zh_TW", english: true },
            { tag: "en_US", index: 2, code: "en_US", english: true },
            { tag: "de_DE", index: 5, code: "de_DE", english: true }
        ]
    }

    function test_downloadPageByLanguage(data) {
        TranslationManager.preset(data.index, data.code)
        const win = showWindow()
        mouseClick(item(win, "downloadButton"))
        compare(TestHelper.openedUrls, [data.english ? NetworkMgr.default_url_en : NetworkMgr.default_url])
        compare(SystemBridge.calls, [])
        wait(250)
        compare(win.visible, true)
    }

    function test_relaunch() {
        const win = showWindow()
        mouseClick(item(win, "relaunchButton"))
        compare(SystemBridge.calls, ["restartApplication"])
        compare(TestHelper.openedUrls, [])
        wait(250)
        compare(win.visible, true)
    }

    // Only the failure view is shown; the download view stays hidden.
    function test_views() {
        const win = showWindow()
        compare(item(win, "failView").visible, true)
        compare(item(win, "downloadView").visible, false)
        compare(win.failView, item(win, "failView"))
        compare(win.progressBar, item(win, "downloadProgress"))
        compare(win.downloadUrl, "")
        compare(item(win, "downloadButton").type, 1)
        compare(item(win, "relaunchButton").type, 0)
    }
}
