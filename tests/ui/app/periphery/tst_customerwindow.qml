import QtQuick
import QtTest
import MediaControls
import VEXOVelmora
import VEXOVelmoraTranslation
import PeripheryTest

TestCase {
    id: testCase
    name: "CustomerWindow"
    when: windowShown

    Component {
        id: customerComponent
        CustomerWindow {}
    }

    function init() {
        TestHelper.clearUrls()
        TestHelper.setMarkingTranslator("")
        TranslationManager.preset(0, "zh_CN")
    }

    function createWindow() {
        const win = createTemporaryObject(customerComponent, testCase)
        verify(win, "CustomerWindow is created")
        return win
    }

    function showWindow(win) {
        win.visible = true
        tryCompare(win, "opacity", 1)
        tryVerify(function () { return win.contentItem.width > 0 })
    }

    function item(win, name) {
        const found = findChild(win.contentItem, name)
        verify(found, name)
        return found
    }

    function comparePage(win, page) {
        compare(win.currentPage, page)
        compare(item(win, "pages").currentIndex, page)
        compare(item(win, "pageChinese").visible, page === 0)
        compare(item(win, "pageOther").visible, page === 1)
    }

    function test_pageByLanguageAtCreation_data() {
        return [
            { tag: "zh_CN", index: 0, code: "zh_CN", page: 0 },
            { tag: "zh_TW", index: 1, code: "zh_TW", page: 1 },
            { tag: "en_US", index: 2, code: "en_US", page: 1 },
            { tag: "it_IT", index: 8, code: "it_IT", page: 1 }
        ]
    }

    function test_pageByLanguageAtCreation(data) {
        TranslationManager.preset(data.index, data.code)
        const win = createWindow()
        compare(win.visible, false)
        showWindow(win)
        comparePage(win, data.page)
    }

    // The page follows language changes while hidden; each opening fades in.
    function test_pageFollowsLanguageWhileHidden() {
        TranslationManager.preset(2, "en_US")
        const win = createWindow()
        showWindow(win)
        comparePage(win, 1)
        win.close()
        tryCompare(win, "visible", false)
        compare(win.opacity, 0)

        TranslationManager.setLanguageIndex(0)
        compare(win.currentPage, 0)
        showWindow(win)
        comparePage(win, 0)
        win.close()
        tryCompare(win, "visible", false)

        TranslationManager.setLanguageIndex(1)
        showWindow(win)
        comparePage(win, 1)
    }

    // A click anywhere along the row opens the chat page, not only on its text.
    function test_chatRowWholeWidth_data() {
        return [
            { tag: "left edge", fraction: 0.02 },
            { tag: "middle", fraction: 0.5 },
            { tag: "right edge", fraction: 0.98 }
        ]
    }

    function test_chatRowWholeWidth(data) {
        TranslationManager.preset(2, "en_US")
        const win = createWindow()
        showWindow(win)
        const row = item(win, "chatRow")
        const area = item(win, "chatArea")
        verify(row.width > 300)
        compare(area.width, row.width)
        compare(row.height, 30)
        mouseClick(area, area.width * data.fraction, area.height / 2)
        compare(TestHelper.openedUrls, [TestHelper.normalized(NetworkMgr.custome_url)])
        verify(NetworkMgr.custome_url.startsWith("https://"))
    }

    function test_contactsShown() {
        const win = createWindow()
        showWindow(win)
        compare(item(win, "hotlineValue").text, win.hotlineNumber)
        compare(item(win, "messagingValue").text, win.messagingNumber)
        const qr = item(win, "qrImage")
        tryCompare(qr, "status", Image.Ready)
        compare(qr.width, 100)
        compare(qr.height, 100)
    }

    // Fixed texts and the title are translated texts of this document.
    function test_textsTranslated() {
        TranslationManager.preset(2, "en_US")
        const win = createWindow()
        TestHelper.setMarkingTranslator("CustomerWindow")
        compare(win.title, "T:客服")
        TestHelper.setMarkingTranslator("")
        compare(win.title, "客服")
    }
}
