import QtQuick
import QtQuick.Controls
import QtTest
import MediaControls
import VEXOVelmora
import VEXOVelmoraHIDHotplug
import VEXOVelmoraTranslation
import ScreensTest

// The welcome page, the mixer and the device page of each model as a user
// reaches them, saved as screenshots for review by eye; and the device
// picture on the welcome page in the free space between the title block and
// the button box.
TestCase {
    id: testCase
    name: "Screens"
    when: windowShown
    visible: true
    width: 1300
    height: 770

    readonly property var models: [
        { tag: "K7", info: { name: "VEXO Rovent K7", sn: "K7SN0001", version: "V1.02", vid: 1, pid: 0x9829, dpid: 0x9829 } },
        { tag: "R40", info: { name: "VEXO Dravtel R40", sn: "R40SN0001", version: "V2.01", vid: 1, pid: 0x1396, dpid: 0x1396 } },
        { tag: "T90", info: { name: "VEXO Dravtel T90", sn: "T90SN0001", version: "V2.01", vid: 1, pid: 0x1397, dpid: 0x1397 } }
    ]

    // The main window's black behind the pages, as the screenshots show it.
    Rectangle {
        id: screen
        width: stack ? stack.width : testCase.width
        height: stack ? stack.height : testCase.height
        color: VxConfig.mainColor
    }

    Component {
        id: stackComponent
        StackView {
            width: testCase.width
            height: testCase.height
            initialItem: WelcomeLayout {}
        }
    }

    property var stack: null

    function cleanup() {
        if (stack)
            stack.destroy()
        stack = null
        wait(0)
        HIDHotplugManager.emitConnected({}, false)
        TestHelper.loadCatalogue("")
        TranslationManager.preset(0, "zh_CN")
    }

    function settle(item) {
        for (let i = 0; i < 3; ++i) {
            waitForItemPolished(item)
            wait(20)
        }
        // A still scene draws no new frame: the wait only lets a pending one
        // through, and the grab below renders what it needs.
        waitForRendering(item, 1000)
    }

    function shoot(item, name) {
        let saved = false
        item.grabToImage(function (result) {
            saved = result.saveToFile(TestHelper.screenshotPath(name))
        })
        tryVerify(function () { return saved }, 5000, "screenshot " + name)
    }

    function openWelcome(info, code, index) {
        verify(TestHelper.loadCatalogue(code), "catalogue " + code)
        TranslationManager.preset(index, code)
        stack = stackComponent.createObject(screen)
        verify(stack)
        HIDHotplugManager.emitConnected(info, true)
        const welcome = stack.currentItem
        tryVerify(function () { return welcome.deviceConnectedState })
        const picture = findChild(welcome, "devicePicture")
        tryCompare(picture, "status", Image.Ready)
        return welcome
    }

    function test_screens_data() {
        const rows = []
        models.forEach(function (m) {
            ;[{ code: "en_US", index: 2 }, { code: "de_DE", index: 5 }].forEach(function (l) {
                rows.push({ tag: m.tag + " " + l.code, model: m.tag, info: m.info, code: l.code, index: l.index })
            })
        })
        return rows
    }

    // Welcome page, then "Get Started" to the mixer, then the device drawer's tabs.
    function test_screens(data) {
        const welcome = openWelcome(data.info, data.code, data.index)
        settle(stack)
        shoot(screen, data.model + "-" + data.code + "-welcome")

        welcome.isUpdateFirmware = true
        settle(stack)
        shoot(screen, data.model + "-" + data.code + "-upgrade")
        welcome.isUpdateFirmware = false

        const start = findChild(welcome, "getStartedButton")
        verify(start, "getStartedButton")
        mouseClick(start)
        tryVerify(function () { return stack.depth === 2 && !stack.busy })
        const page = stack.currentItem
        settle(stack)
        shoot(screen, data.model + "-" + data.code + "-mixer")

        page.deviceSettingsDrawer.open()
        tryCompare(page.deviceSettingsDrawer, "width", 450)
        const tabs = page.deviceSettings.tabRow
        const count = data.model === "R40" ? 3 : 4
        for (let p = 0; p < count; ++p) {
            tabs.selectIndex = p
            settle(stack)
            shoot(screen, data.model + "-" + data.code + "-device-tab" + p)
        }
    }

    function test_pictureBetweenTitleAndButtons_data() {
        const rows = []
        models.forEach(function (m) {
            ;[[1300, 770], [1920, 1050], [1100, 700]].forEach(function (size) {
                ;[false, true].forEach(function (upgrade) {
                    rows.push({ tag: m.tag + " " + size[0] + "x" + size[1] + (upgrade ? " upgrade" : " home"),
                                info: m.info, w: size[0], h: size[1], upgrade: upgrade })
                })
            })
        })
        return rows
    }

    // The body's band of the picture as drawn lies under the title block and
    // above the box of the button or the progress.
    function test_pictureBetweenTitleAndButtons(data) {
        const welcome = openWelcome(data.info, "en_US", 2)
        stack.width = data.w
        stack.height = data.h
        welcome.isUpdateFirmware = data.upgrade
        settle(stack)
        const picture = findChild(welcome, "devicePicture")
        tryCompare(picture, "status", Image.Ready)
        // The file holds the canvas's drawn area, no more.
        const area = VxConfig.devicePictureArea
        compare(picture.sourceSize.width, area.width)
        compare(picture.sourceSize.height, area.height)
        const scale = picture.paintedHeight / area.height
        const top = (picture.height - picture.paintedHeight) / 2
        const band = VxConfig.deviceBodyBand
        const bodyTop = picture.mapToItem(welcome, 0, top + (band.y - area.y) * scale).y
        const bodyBottom = picture.mapToItem(welcome, 0, top + (band.y + band.height - area.y) * scale).y
        const view = findChild(welcome, data.upgrade ? "upgradeView" : "homeView")
        const titleBlock = findChild(view, data.upgrade ? "upgradeTitle" : "homeTitle")
        const box = findChild(view, data.upgrade ? "upgradeBox" : "homeBox")
        verify(titleBlock && box)
        const label = findChild(view, "connectedLabel")
        const last = !data.upgrade && label && label.visible ? label : titleBlock
        const titleBottom = last.mapToItem(welcome, 0, last.height).y
        const boxTop = box.mapToItem(welcome, 0, 0).y
        verify(bodyTop >= titleBottom, "body top " + bodyTop + " under the title block ending at " + titleBottom)
        verify(bodyBottom <= boxTop, "body bottom " + bodyBottom + " above the box starting at " + boxTop)
    }
}
