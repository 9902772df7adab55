import QtQuick
import QtQuick.Controls
import QtTest
import MediaControls
import VEXOVelmora
import VEXOVelmoraHIDHotplug
import VEXOVelmoraTranslation
import ScreensTest
import "../../common/LayoutCheck.js" as LayoutCheck

// The control page in every interface language and model: the mixer's strips,
// the device drawer with each of its tabs and the equalizer keep every row
// inside its card, no piece runs into another, no text is cut, nothing reaches
// into a card's padding and no scroll bar covers a card.
TestCase {
    id: testCase
    name: "ScreenLayout"
    when: windowShown
    visible: true
    width: 1300
    height: 770

    readonly property var languages: ["zh_CN", "zh_TW", "en_US", "ja_JP", "ru_RU",
                                      "de_DE", "fr_FR", "es_ES", "it_IT"]
    readonly property var models: ({
        K7: { name: "VEXO Rovent K7", sn: "K7SN0001", version: "V1.02", vid: 1, pid: 0x9829, dpid: 0x9829 },
        R40: { name: "VEXO Dravtel R40", sn: "R40SN0001", version: "V2.01", vid: 1, pid: 0x1396, dpid: 0x1396 },
        T90: { name: "VEXO Dravtel T90", sn: "T90SN0001", version: "V2.01", vid: 1, pid: 0x1397, dpid: 0x1397 }
    })

    Component {
        id: pageComponent
        MainLayout {
            width: testCase.width
            height: testCase.height
        }
    }

    property var page: null

    function cleanup() {
        if (page)
            page.destroy()
        page = null
        wait(0)
        HIDHotplugManager.emitConnected({}, false)
        TestHelper.loadCatalogue("")
        TranslationManager.preset(0, "zh_CN")
        ConfigMgr.setValue("device_equalizer", false)
    }

    function rows() {
        const out = []
        languages.forEach(function (code, index) {
            ;["K7", "R40", "T90"].forEach(function (model) {
                out.push({ tag: code + " " + model, code: code, index: index, model: model })
            })
        })
        return out
    }

    function settle(item) {
        for (let i = 0; i < 3; ++i) {
            waitForItemPolished(item)
            wait(20)
        }
    }

    function openPage(data) {
        verify(TestHelper.loadCatalogue(data.code), "catalogue " + data.code)
        TranslationManager.preset(data.index, data.code)
        HIDHotplugManager.emitConnected(models[data.model], true)
        page = pageComponent.createObject(testCase)
        verify(page)
        page.deviceSettingsDrawer.open()
        tryCompare(page.deviceSettingsDrawer, "width", 450)
        settle(page)
        return page
    }

    function verifyNone(faults, what) {
        verify(faults.length === 0, what + ":\n" + faults.join("\n"))
    }

    function find(root, name) {
        const found = findChild(root, name)
        verify(found, name)
        return found
    }

    // The vertical scroll bar of a tab: its ScrollView's, or its Flickable's.
    function verticalBar(tab) {
        const stack = [tab]
        while (stack.length) {
            const it = stack.pop()
            if (it.ScrollBar && it.ScrollBar.vertical)
                return it.ScrollBar.vertical
            if (it.contentItem && it.contentItem.ScrollBar && it.contentItem.ScrollBar.vertical)
                return it.contentItem.ScrollBar.vertical
            for (let i = 0; i < it.children.length; ++i)
                stack.push(it.children[i])
        }
        return null
    }

    function test_drawer_tabs_data() { return rows() }

    // The mixer beside the open drawer, then each tab of the drawer.
    function test_drawer_tabs(data) {
        openPage(data)
        const mixer = page.mainSettings
        ;["streamMixStrip", "monitorMixStrip", "microphoneStrip"].forEach(function (name) {
            const strip = find(mixer, name)
            verifyNone(LayoutCheck.cutTexts(strip), name)
            verifyNone(LayoutCheck.faults(strip, 0, [], [strip]), name)
        })
        const drawer = page.deviceSettings
        const tabs = drawer.tabRow
        const labels = data.model === "R40" ? 3 : 4
        // The tab row fits the drawer's column, so the drawer keeps its margins.
        verifyNone(LayoutCheck.outsideSpan([tabs], drawer, 20, 430), "tab row")
        verifyNone(LayoutCheck.cutTexts(tabs), "tab labels")
        for (let p = 0; p < labels; ++p) {
            tabs.selectIndex = p
            settle(drawer)
            const tab = drawer.pageStack.children[drawer.pageStack.currentIndex]
            const cards = LayoutCheck.cardsUnder(tab, "#242424", 6)
            verify(cards.length > 0, "tab " + p + " has cards")
            verifyNone(LayoutCheck.outsideSpan(cards, drawer, 20, 430), "tab " + p + " cards in the column")
            let faults = []
            cards.forEach(function (card) { faults = faults.concat(LayoutCheck.cardFaults(card, 20)) })
            verifyNone(faults, "tab " + p)
            verifyNone(LayoutCheck.barOverCards(verticalBar(tab), cards, drawer), "tab " + p + " scroll bar")
        }
    }

    function test_lighting_effects_data() {
        return rows().filter(function (r) { return r.model !== "R40" })
    }

    // Each background effect shows its own page under the effect row.
    function test_lighting_effects(data) {
        openPage(data)
        const drawer = page.deviceSettings
        drawer.tabRow.selectIndex = 2
        const tab = drawer.lightingTab
        for (let effect = 0; effect < 4; ++effect) {
            mouseClick(find(tab, "effectButton" + effect))
            settle(drawer)
            const cards = LayoutCheck.cardsUnder(tab, "#242424", 6)
            let faults = []
            cards.forEach(function (card) { faults = faults.concat(LayoutCheck.cardFaults(card, 20)) })
            verifyNone(faults, "effect " + effect)
        }
    }

    function test_equalizer_data() {
        return rows().filter(function (r) { return r.model === "T90" })
    }

    function test_equalizer(data) {
        openPage(data)
        const eq = page.deviceSettings.microphoneTab.equalizerWindow
        eq.visible = true
        tryCompare(eq, "opacity", 1)
        const content = findChild(eq.contentItem, "equalizerContent")
        verify(content)
        // Three custom presets: the longest labels the strip holds.
        for (let i = 0; i < 3; ++i)
            eq.addPreset()
        settle(content)
        verifyNone(LayoutCheck.cutTexts(content), "equalizer texts")
        const row = content.presetRow
        for (let i = 0; i < eq.dataList.length; ++i) {
            const tile = find(row, "eqPreset" + i)
            compare(tile.mapToItem(row, 0, 0).y, 0, "tile " + i)
        }
        eq.visible = false
    }

    function test_microphoneTabScrollBarBesideCards_data() {
        return [{ tag: "R40", code: "en_US", index: 2, model: "R40" },
                { tag: "T90", code: "en_US", index: 2, model: "T90" }]
    }

    // The microphone tab of the R40 and T90 scrolls: its bar stands right of the cards.
    function test_microphoneTabScrollBarBesideCards(data) {
        openPage(data)
        const tab = page.deviceSettings.microphoneTab
        const bar = verticalBar(tab)
        verify(bar)
        tryVerify(function () { return bar.visible && bar.size < 1 }, 2000, "the tab scrolls")
        const cards = LayoutCheck.cardsUnder(tab, "#242424", 6)
        verify(cards.length >= 2)
        verifyNone(LayoutCheck.barOverCards(bar, cards, page), "scroll bar")
    }
}
