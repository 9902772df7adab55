import QtQuick
import QtQuick.Controls
import QtTest
import MediaControls

TestCase {
    id: tc
    name: "MiscControls"
    width: 500
    height: 500
    visible: true
    when: windowShown

    Component {
        id: vxComp
        VxButton { x: 100; y: 100; width: 120; height: 40; text: "确定" }
    }
    Component {
        id: bwComp
        BwButton { x: 100; y: 100; width: 120; height: 40; text: "检查" }
    }
    Component {
        id: imageButtonComp
        CustomButton { x: 100; y: 100; width: 40; height: 40; icon.source: "qrc:/qt/qml/MediaControls/icons/stat1.svg" }
    }
    Component {
        id: checkComp
        CustomCheckBox { x: 100; y: 100 }
    }
    Component {
        id: progressComp
        CustomProgress { x: 50; y: 100; width: 300 }
    }
    Component {
        id: textComp
        CustomText { x: 100; y: 300; text: "增益" }
    }
    Component {
        id: radiosComp
        Item {
            property alias first: r1
            property alias second: r2
            ButtonGroup { buttons: [r1, r2] }
            CustomRadioButton { id: r1; x: 100; y: 100; width: 16; checked: true }
            CustomRadioButton { id: r2; x: 150; y: 100; width: 16 }
        }
    }

    function colourIs(c, expected) {
        verify(Qt.colorEqual(c, expected), "colour " + c + ", expected " + expected)
    }

    function test_vxButtonColours_data() {
        return [
            { tag: "primary", type: 0, idle: "#0075FF", hover: "#2B8CFF" },
            { tag: "secondary", type: 1, idle: "#434343", hover: "#535353" },
            { tag: "other type", type: 7, idle: "#434343", hover: "#535353" },
        ]
    }
    function test_vxButtonColours(data) {
        const b = createTemporaryObject(vxComp, tc, { type: data.type })
        let clicks = 0
        b.clicked.connect(function () { ++clicks })
        mouseMove(b, -20, -20)
        colourIs(b.background.color, data.idle)
        mouseMove(b, 60, 20)
        tryVerify(function () { return b.hovered })
        colourIs(b.background.color, data.hover)
        mousePress(b, 60, 20)
        colourIs(b.background.color, "#0060D1")
        mouseRelease(b, 60, 20)
        compare(clicks, 1)
        colourIs(b.contentItem.color, "#ffffff")
        compare(b.contentItem.font.pixelSize, 18)
    }

    function test_bwButtonLook_data() {
        return [
            { tag: "enabled", enabled: true, ink: "#ffffff" },
            { tag: "disabled", enabled: false, ink: "#808080" },
        ]
    }
    function test_bwButtonLook(data) {
        const b = createTemporaryObject(bwComp, tc, { enabled: data.enabled })
        mouseMove(b, -20, -20)
        colourIs(b.contentItem.color, data.ink)
        colourIs(b.background.border.color, data.ink)
        compare(b.background.opacity, 0.5)
        compare(b.contentItem.opacity, 1)
        if (data.enabled) {
            mouseMove(b, 60, 20)
            tryCompare(b.background, "opacity", 1)
        }
    }

    // The drawn button fills the height the page gives it, with no style insets.
    function test_textButtonsFillTheirHeight_data() {
        return [
            { tag: "VxButton", comp: vxComp },
            { tag: "BwButton", comp: bwComp },
        ]
    }
    function test_textButtonsFillTheirHeight(data) {
        const b = createTemporaryObject(data.comp, tc)
        waitForItemPolished(b)
        compare(b.background.y, 0)
        compare(b.background.height, 40)
        compare(b.background.x, 0)
        compare(b.background.width, 120)
    }

    function test_imageButtonGlowsOnlyWhileHeld() {
        const b = createTemporaryObject(imageButtonComp, tc)
        let clicks = 0
        b.clicked.connect(function () { ++clicks })
        const effect = findChild(b, "pressEffect")
        compare(effect.active, false)
        compare(b.contentItem.status, Image.Ready)
        mousePress(b, 20, 20)
        compare(effect.active, true)
        mouseRelease(b, 20, 20)
        compare(effect.active, false)
        compare(clicks, 1)
    }

    function test_checkBoxClickedSeesNewState() {
        const c = createTemporaryObject(checkComp, tc)
        let seen = null
        c.clicked.connect(function () { seen = c.checked })
        const ind = findChild(c, "checkIndicator")
        colourIs(ind.color, "transparent")
        colourIs(ind.border.color, "#ffffff")
        mouseClick(ind)
        compare(seen, true)
        colourIs(ind.color, "#0A59F7")
        colourIs(ind.border.color, "#0A59F7")
    }

    function test_radioDotFollowsExclusiveGroup() {
        const g = createTemporaryObject(radiosComp, tc)
        verify(findChild(g.first, "radioDot").visible)
        verify(!findChild(g.second, "radioDot").visible)
        mouseClick(g.second, 8, 8)
        verify(g.second.checked)
        verify(!g.first.checked)
        verify(!findChild(g.first, "radioDot").visible)
        verify(findChild(g.second, "radioDot").visible)
    }

    function test_progressTexts() {
        const p = createTemporaryObject(progressComp, tc)
        compare(p.subText.text, "0%")
        p.value = 0.5
        compare(p.subText.text, "50%")
        const bar = findChild(p, "progressBar")
        compare(findChild(p, "progressFill").width, 0.5 * bar.width)
        p.to = 200
        p.from = 0
        p.value = 100
        compare(findChild(p, "progressFill").width, 0.5 * bar.width)
        p.mainText.text = "正在测量"
        p.subText.text = "剩余 8 秒"
        p.value = 150
        compare(p.subText.text, "剩余 8 秒")
        compare(p.mainText.text, "正在测量")
    }

    function test_infoTip_data() {
        return [
            { tag: "no tips", tips: "", icon: false, tip: false },
            { tag: "tips", tips: "开启后自动调整增益", icon: true, tip: true },
        ]
    }
    function test_infoTip(data) {
        const t = createTemporaryObject(textComp, tc, { tips: data.tips })
        const icon = findChild(t, "infoIcon")
        const tip = findChild(t, "infoTip")
        compare(icon.visible, data.icon)
        mouseMove(icon, icon.width / 2, icon.height / 2)
        if (data.tip) {
            tryCompare(tip, "visible", true)
            compare(tip.contentItem.text, data.tips)
            verify(tip.width <= 180)
        } else {
            wait(50)
            compare(tip.visible, false)
        }
        mouseMove(t, -40, -40)
        tryCompare(tip, "visible", false)
    }

    function test_infoTipArrowSide_data() {
        return [
            { tag: "room above", y: 300, below: false },
            { tag: "at the window's top", y: 2, below: true },
        ]
    }
    function test_infoTipArrowSide(data) {
        const t = createTemporaryObject(textComp, tc, { tips: "开启后自动调整增益", y: data.y })
        const icon = findChild(t, "infoIcon")
        const tip = findChild(t, "infoTip")
        mouseMove(icon, icon.width / 2, icon.height / 2)
        tryCompare(tip, "opened", true)
        compare(tip.below, data.below)
        const top = tip.background.mapToItem(icon, 0, 0).y
        if (data.below)
            verify(top > -tip.height - 15 + 0.5, "placed lower than asked: " + top)
        else
            compare(top, -tip.height - 15)
        mouseMove(t, -40, -40)
        tryCompare(tip, "visible", false)
    }
}
