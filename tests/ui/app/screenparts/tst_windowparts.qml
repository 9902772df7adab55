import QtQuick
import QtQuick.Controls
import QtTest
import MediaControls
import VEXOVelmora
import VEXOVelmoraHIDHotplug
import VEXOVelmoraSystemBridge
import VEXOVelmoraTranslation
import ScreensTest
import "../../common/LayoutCheck.js" as LayoutCheck

// The parts of the windows that change with their state, in every interface
// language, at the default size and at the smallest window (800 x 500 less
// its title bar): the mixer beside the open drawer, the firmware card in each
// state, the key field and the App box, the lighting effects and colour
// pickers, the prompt bar and the K7 upgrade screen.
TestCase {
    id: testCase
    name: "WindowParts"
    when: windowShown
    visible: true
    width: 1300
    height: 770

    readonly property var languages: ["zh_CN", "zh_TW", "en_US", "ja_JP", "ru_RU",
                                      "de_DE", "fr_FR", "es_ES", "it_IT"]
    readonly property var sizes: [[1300, 770], [800, 470]]
    readonly property var models: ({
        K7: { name: "VEXO Rovent K7", sn: "K7SN0001", version: "V1.02", vid: 1, pid: 0x9829, dpid: 0x9829 },
        R40: { name: "VEXO Dravtel R40", sn: "R40SN0001", version: "V2.01", vid: 1, pid: 0x1396, dpid: 0x1396 },
        T90: { name: "VEXO Dravtel T90", sn: "T90SN0001", version: "V2.01", vid: 1, pid: 0x1397, dpid: 0x1397 }
    })
    // Short names a channel picker shows whole.
    readonly property var channels: [
        { name: "Firefox", bundleIdentifier: "firefox", processIdentifier: 101 },
        { name: "pw-play", bundleIdentifier: "pw-play", processIdentifier: 102 },
        { name: "USB Audio", bundleIdentifier: "usb-audio", processIdentifier: 103 }
    ]

    Component {
        id: pageComponent
        MainLayout {}
    }
    Component {
        id: welcomeComponent
        StackView {
            initialItem: WelcomeLayout {}
        }
    }

    property var page: null

    function init() {
        SystemBridge.setApplications(channels, [{ name: "系统浏览器", isSystemBrowser: true },
                                                { name: "Firefox", executablePath: "/usr/bin/firefox" }])
        ConfigMgr.setStringList("appList", channels.map(function (c) { return JSON.stringify(c) }))
    }

    function cleanup() {
        SystemBridge.micHandoverFailed = false
        MessageDialogMgr.closeAllDialogs()
        MessageDialogMgr.firmwareUpdateStat = 0
        if (page)
            page.destroy()
        page = null
        wait(0)
        testCase.width = 1300
        testCase.height = 770
        HIDHotplugManager.emitConnected({}, false)
        ConfigMgr.setStringList("appList", [])
        TestHelper.loadCatalogue("")
        TranslationManager.preset(0, "zh_CN")
    }

    function rows(modelNames, sizeList) {
        const out = []
        languages.forEach(function (code, index) {
            (sizeList || sizes).forEach(function (size) {
                modelNames.forEach(function (model) {
                    out.push({ tag: code + " " + model + " " + size[0] + "x" + size[1], code: code, index: index,
                               model: model, w: size[0], h: size[1] })
                })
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

    function verifyNone(faults, what) {
        verify(faults.length === 0, what + ":\n" + faults.join("\n"))
    }

    function find(root, name) {
        const found = findChild(root, name)
        verify(found, name)
        return found
    }

    function useLanguage(data) {
        verify(TestHelper.loadCatalogue(data.code), "catalogue " + data.code)
        TranslationManager.preset(data.index, data.code)
        testCase.width = data.w
        testCase.height = data.h
    }

    function openPage(data) {
        useLanguage(data)
        HIDHotplugManager.emitConnected(models[data.model], true)
        page = pageComponent.createObject(testCase, { width: data.w, height: data.h })
        verify(page)
        page.deviceSettingsDrawer.open()
        tryCompare(page.deviceSettingsDrawer, "width", 450)
        settle(page)
        return page
    }

    function showTab(index) {
        const drawer = page.deviceSettings
        drawer.tabRow.selectIndex = index
        settle(drawer)
        return drawer.pageStack.children[drawer.pageStack.currentIndex]
    }

    // Every visible item under root, with the objects of its data.
    function _walk(item, visit) {
        const kids = item.data ? item.data : item.children
        for (let i = 0; i < kids.length; ++i) {
            const k = kids[i]
            visit(k)
            if (k.visible !== false && (k.data || k.children))
                _walk(k, visit)
        }
    }

    function tipsOf(root) {
        const out = []
        _walk(root, function (k) {
            if (typeof k.tips === "string" && k.tips !== "" && k.visible)
                out.push(k.tips)
        })
        return out
    }

    // The pickers' popups of the shown colour selectors.
    function colourPopups(root) {
        const out = []
        _walk(root, function (k) {
            if (k.objectName === "popup" && k.contentItem && k.contentItem.objectName === "picker"
                    && k.parent && k.parent.visible)
                out.push(k)
        })
        return out
    }

    // Scrolls the nearest Flickable so the item shows.
    function scrollIntoView(item) {
        for (let p = item.parent; p; p = p.parent) {
            if (p.contentY !== undefined && p.contentHeight !== undefined && p.contentItem) {
                const y = item.mapToItem(p.contentItem, 0, 0).y
                p.contentY = Math.max(0, Math.min(y - 20, p.contentHeight - p.height))
                return
            }
        }
    }

    // Each strip of the mixer can be brought fully into the space left of
    // the open drawer, and the short channel names show whole.
    function test_mixerBesideTheDrawer_data() { return rows(["K7"]) }

    function test_mixerBesideTheDrawer(data) {
        openPage(data)
        const mixer = find(page.mainSettings, "mixerScroll")
        const drawerLeft = page.deviceSettingsDrawer.mapToItem(page, 0, 0).x
        const area = LayoutCheck.rectIn(mixer, page)
        verify(area.x + area.w <= drawerLeft + 0.5, "the mixer ends at the drawer")
        const strips = ["streamMixStrip", "monitorMixStrip", "microphoneStrip"].map(function (n) {
            return find(page.mainSettings, n)
        })
        const channelRow = find(page.mainSettings, "audioControllersRow")
        for (let i = 0; i < channels.length; ++i)
            strips.push(find(channelRow, "channelStrip" + i))
        verify(strips.length >= 3 + channels.length, "channel strips built")
        for (const strip of strips) {
            const x = strip.mapToItem(mixer.contentItem, 0, 0).x
            mixer.contentX = Math.max(0, Math.min(x, mixer.contentWidth - mixer.width))
            const inner = find(page.mainSettings, "channelScroll")
            if (strip.isChannel) {
                const cx = strip.mapToItem(inner.contentItem, 0, 0).x
                inner.contentX = Math.max(0, Math.min(cx, inner.contentWidth - inner.width))
            }
            settle(page)
            const r = LayoutCheck.rectIn(strip, page)
            verify(r.x >= area.x - 0.5 && r.x + r.w <= area.x + area.w + 0.5,
                   (strip.objectName || strip.title) + " reachable: " + JSON.stringify(r) + " in " + JSON.stringify(area))
            verifyNone(LayoutCheck.cutTexts(strip), "strip " + (strip.objectName || strip.title))
        }
    }

    // The warning that the microphone cannot be handed to the driver is read
    // whole above the input strips, with the drawer open and closed: inside
    // its column, brought into view with it, clear of the strips below.
    function test_micHandoverWarning_data() { return rows(["K7"]) }

    function test_micHandoverWarning(data) {
        SystemBridge.micHandoverFailed = true
        openPage(data)
        const mixer = find(page.mainSettings, "mixerScroll")
        const warning = find(page.mainSettings, "micHandoverWarning")
        const strip = find(page.mainSettings, "microphoneStrip")
        const column = warning.parent.parent
        verify(warning.visible, "warning shown")
        ;[true, false].forEach(function (drawerOpen) {
            if (!drawerOpen) {
                page.deviceSettingsDrawer.close()
                tryCompare(page.deviceSettingsDrawer, "width", 0)
                settle(page)
            }
            const what = drawerOpen ? "drawer open" : "drawer closed"
            const x = column.mapToItem(mixer.contentItem, 0, 0).x
            mixer.contentX = Math.max(0, Math.min(x, mixer.contentWidth - mixer.width))
            settle(page)
            verifyNone(LayoutCheck.cutTexts(warning), what)
            const w = LayoutCheck.rectIn(warning, page)
            const c = LayoutCheck.rectIn(column, page)
            const area = LayoutCheck.rectIn(mixer, page)
            verify(w.x >= c.x - 0.5 && w.x + w.w <= c.x + c.w + 0.5,
                   what + ": warning " + JSON.stringify(w) + " in its column " + JSON.stringify(c))
            verify(w.x >= area.x - 0.5 && w.x + w.w <= area.x + area.w + 0.5 && w.y >= area.y - 0.5,
                   what + ": warning " + JSON.stringify(w) + " in view " + JSON.stringify(area))
            verify(w.y + w.h <= LayoutCheck.rectIn(strip, page).y + 0.5, what + ": warning above the strips")
            verifyNone(LayoutCheck.cutTexts(strip), what + ": microphone strip")
        })
    }

    // A device that reports a long name: the drawer's header ends it with an
    // ellipsis inside the drawer's column instead of running past its edge.
    function test_longDeviceName_data() {
        return sizes.map(function (size) { return { tag: size[0] + "x" + size[1], code: "de_DE", index: 5,
                                                    model: "K7", w: size[0], h: size[1] } })
    }

    function test_longDeviceName(data) {
        useLanguage(data)
        HIDHotplugManager.emitConnected(Object.assign({}, models.K7, {
            name: "VEXO Rovent K7 Pro Studio Edition Limited Black" }), true)
        page = pageComponent.createObject(testCase, { width: data.w, height: data.h })
        verify(page)
        page.deviceSettingsDrawer.open()
        tryCompare(page.deviceSettingsDrawer, "width", 450)
        settle(page)
        const drawer = page.deviceSettings
        const name = find(drawer, "deviceNameText")
        compare(name.text, "VEXO Rovent K7 Pro Studio Edition Limited Black")
        verify(name.truncated, "the long name is elided")
        verifyNone(LayoutCheck.outsideSpan([name], drawer, 20, 430), "device name")
        verify(name.contentWidth <= name.width + 0.5, "drawn " + name.contentWidth + " in " + name.width)
    }

    // The general tab: the firmware card in each state, the key field and the App box.
    // The drawer keeps its width in every window: its cards are checked at the smallest one.
    function test_generalTab_data() { return rows(["K7", "R40"], [sizes[1]]) }

    function test_generalTab(data) {
        ConfigMgr.setValue("general_hotkey_value_key", "Command+Option+Shift+K")
        openPage(data)
        const tab = showTab(data.model === "R40" ? 2 : 3)
        ;[0, 1, 2, 3].forEach(function (stat) {
            MessageDialogMgr.firmwareUpdateStat = stat
            settle(tab)
            const cards = LayoutCheck.cardsUnder(tab, "#242424", 6)
            let faults = []
            cards.forEach(function (card) { faults = faults.concat(LayoutCheck.cardFaults(card, 20)) })
            verifyNone(faults, "firmware state " + stat)
        })
        if (data.model === "K7") {
            const key = find(tab, "keyField")
            compare(key.text, "Ctrl+Alt+Shift+K")
            verify(key.contentWidth <= key.width - key.leftPadding - key.rightPadding + 0.5, "key text fits")
            const app = find(tab, "appBox")
            verifyNone(LayoutCheck.cutTexts(app), "App box")
        }
        ConfigMgr.setValue("general_hotkey_value_key", "")
    }

    // Lighting: the four effects in one row, the tip names the model, and
    // every colour picker opens inside the window, clear of its title bar.
    function test_lighting_data() {
        return rows(["K7", "T90"], [sizes[1]]).concat(rows(["K7", "T90"], [sizes[0]]).filter(function (r) {
            return r.code === "en_US"
        }))
    }

    function test_lighting(data) {
        openPage(data)
        const tab = showTab(2)
        const first = find(tab, "effectButton0")
        for (let e = 1; e < 4; ++e)
            compare(find(tab, "effectButton" + e).mapToItem(first, 0, 0).y, 0, "effect " + e + " on the first row")
        verifyNone(LayoutCheck.cutTexts(find(tab, "effectRow")), "effect labels")
        const tip = tipsOf(tab)
        verify(tip.length > 0, "the background tip is there")
        verify(tip.every(function (t) { return t.indexOf("VEXO Rovent K7") < 0 || data.model === "K7" }),
               "tips name the connected model: " + tip.join(" | "))
        if (data.code === "en_US")
            verify(tip.some(function (t) { return t.indexOf(models[data.model].name) >= 0 }), tip.join(" | "))
        // The pickers' places depend on the window, not on the words: checked
        // in the languages whose cards run longest.
        if (["en_US", "de_DE", "fr_FR"].indexOf(data.code) < 0)
            return
        let opened = 0
        for (let effect = 0; effect < 3; ++effect) {
            mouseClick(find(tab, "effectButton" + effect))
            settle(tab)
            for (const popup of colourPopups(tab)) {
                ++opened
                const selector = popup.parent
                scrollIntoView(selector)
                settle(tab)
                // As the user opens it: the combo's click, a gradient's last stop, a loop's swatch.
                if (typeof selector.showColorPicker === "function")
                    selector.showColorPicker(2)
                else
                    popup.open()
                tryVerify(function () { return popup.opened })
                const top = popup.background.mapToItem(null, 0, 0).y
                const bottom = top + popup.height
                verify(top >= 40 - 0.5, "picker top " + top + " clear of the title bar")
                verify(bottom <= data.h - 10 + 0.5, "picker bottom " + bottom + " inside the window " + data.h)
                popup.close()
                tryVerify(function () { return !popup.visible })
            }
        }
        // Static, breathing and wave pages and the indicator and input cards hold several.
        verify(opened >= 5, "pickers opened: " + opened)
    }

    // The prompt bar: its message stays inside it in every language and it
    // leaves the drawer's back button free.
    function test_promptBar_data() { return rows(["K7"]) }

    function test_promptBar(data) {
        openPage(data)
        MessageDialogMgr.setParent(testCase.Window.window)
        MessageDialogMgr._queueFirmwarePrompt("https://fw.example/k7.bin", models.K7.name)
        tryVerify(function () { return MessageDialogMgr.openDialogs.length === 1 })
        const bar = MessageDialogMgr.openDialogs[0].dialog
        tryVerify(function () { return bar.opened })
        settle(page)
        const barItem = bar.background
        const barRect = LayoutCheck.rectIn(barItem, null)
        verify(barRect.x >= -0.5 && barRect.x + barRect.w <= data.w + 0.5, "bar inside the window")
        verify(barRect.y >= 20 - 0.5, "bar top under the window's top")
        const texts = LayoutCheck.cutTexts(bar.contentItem)
        verifyNone(texts, "bar texts")
        const msg = LayoutCheck.rectIn(bar.contentItem, null)
        verify(msg.y >= barRect.y - 0.5 && msg.y + msg.h <= barRect.y + barRect.h + 0.5,
               "message " + JSON.stringify(msg) + " inside the bar " + JSON.stringify(barRect))
        const back = LayoutCheck.rectIn(page.deviceSettings.backButton, null)
        const apart = back.x >= barRect.x + barRect.w || back.y >= barRect.y + barRect.h
                      || barRect.x >= back.x + back.w || barRect.y >= back.y + back.h
        verify(apart, "back button " + JSON.stringify(back) + " free of the bar " + JSON.stringify(barRect))
    }

    // The K7 upgrade screen: the instruction wraps inside the box, the box
    // stays in the page, and the device's body keeps between the title and the box.
    function test_upgradeScreen_data() {
        const out = []
        languages.forEach(function (code, index) {
            sizes.forEach(function (size) {
                ;[0, 3].forEach(function (status) {
                    out.push({ tag: code + " " + size[0] + "x" + size[1] + " status " + status, code: code,
                               index: index, w: size[0], h: size[1], status: status })
                })
            })
        })
        return out
    }

    function test_upgradeScreen(data) {
        useLanguage(data)
        page = welcomeComponent.createObject(testCase, { width: data.w, height: data.h })
        HIDHotplugManager.emitConnected(models.K7, true)
        const welcome = page.currentItem
        tryVerify(function () { return welcome.deviceConnectedState })
        welcome.isUpdateFirmware = true
        welcome.progressVisible = data.status === 0
        welcome.resultVisible = data.status !== 0
        welcome.upgradeStatus = data.status
        const picture = find(welcome, "devicePicture")
        tryCompare(picture, "status", Image.Ready)
        settle(page)
        const box = find(welcome, "upgradeBox")
        verifyNone(LayoutCheck.cutTexts(box), "upgrade box texts")
        verifyNone(LayoutCheck.faults(welcome, 0, [find(welcome, "upgradeTitle"), box], []), "upgrade screen")
        const area = VxConfig.devicePictureArea
        const scale = picture.paintedHeight / area.height
        const top = (picture.height - picture.paintedHeight) / 2
        const band = VxConfig.deviceBodyBand
        const bodyTop = picture.mapToItem(welcome, 0, top + (band.y - area.y) * scale).y
        const bodyBottom = picture.mapToItem(welcome, 0, top + (band.y + band.height - area.y) * scale).y
        const title = find(welcome, "upgradeTitle")
        verify(bodyTop >= title.mapToItem(welcome, 0, title.height).y - 0.5, "body under the title")
        verify(bodyBottom <= box.mapToItem(welcome, 0, 0).y + 0.5, "body above the box")
    }

    // The welcome page at the smallest window: "Connected" stays off the picture's body.
    function test_welcomeSmallest_data() {
        return languages.map(function (code, index) {
            return { tag: code, code: code, index: index, w: 800, h: 470 }
        })
    }

    function test_welcomeSmallest(data) {
        useLanguage(data)
        page = welcomeComponent.createObject(testCase, { width: data.w, height: data.h })
        HIDHotplugManager.emitConnected(models.K7, true)
        const welcome = page.currentItem
        tryVerify(function () { return welcome.deviceConnectedState })
        const picture = find(welcome, "devicePicture")
        tryCompare(picture, "status", Image.Ready)
        settle(page)
        const area = VxConfig.devicePictureArea
        const scale = picture.paintedHeight / area.height
        const top = (picture.height - picture.paintedHeight) / 2
        const band = VxConfig.deviceBodyBand
        const bodyTop = picture.mapToItem(welcome, 0, top + (band.y - area.y) * scale).y
        const label = find(welcome, "connectedLabel")
        verify(bodyTop >= label.mapToItem(welcome, 0, label.height).y - 0.5, "body under \"Connected\"")
        const box = find(welcome, "homeBox")
        verify(picture.mapToItem(welcome, 0, top + (band.y + band.height - area.y) * scale).y
               <= box.mapToItem(welcome, 0, 0).y + 0.5, "body above the button")
    }
}
