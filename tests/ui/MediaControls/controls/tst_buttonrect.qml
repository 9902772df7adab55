import QtQuick
import QtTest
import MediaControls

TestCase {
    id: tc
    name: "CustomButtonRect"
    width: 300
    height: 300
    visible: true
    when: windowShown

    QtObject {
        id: page
        property bool active: false
    }

    Component {
        id: tileComp
        CustomButtonRect { x: 50; y: 50; width: 40; height: 40 }
    }

    function make(props) {
        const t = createTemporaryObject(tileComp, tc, props || {})
        verify(t)
        return t
    }
    function colourIs(item, expected) {
        verify(Qt.colorEqual(item.color, expected), "colour " + item.color + ", expected " + expected)
    }

    function test_getColor_data() {
        return [
            { tag: "active worn", active: true, select: true, worn: true, colour: "#991010" },
            { tag: "active", active: true, select: true, worn: false, colour: "#0075FF" },
            { tag: "inactive", active: false, select: true, worn: true, colour: "#123456" },
            { tag: "active not selectable", active: true, select: false, worn: false, colour: "#123456" },
        ]
    }
    function test_getColor(data) {
        const t = make({ isActive: data.active, isSelect: data.select, isWorn: data.worn })
        compare(String(t.getColor("#123456")).toLowerCase(), data.colour.toLowerCase())
        colourIs(t, data.colour === "#123456" ? "#3E3E3E" : data.colour)
    }

    function test_clickTogglesBeforeClickSignal_data() {
        return [
            { tag: "plain", worn: false, colour: "#0075FF" },
            { tag: "mute", worn: true, colour: "#991010" },
        ]
    }
    function test_clickTogglesBeforeClickSignal(data) {
        const t = make({ isWorn: data.worn })
        let seen = null
        t.click.connect(function () { seen = t.isActive })
        mouseMove(t, 20, 20)
        mouseClick(t, 20, 20)
        compare(seen, true)
        colourIs(t, data.colour)
        mouseClick(t, 20, 20)
        compare(t.isActive, false)
        colourIs(t, "#5E5E5E")
        mouseMove(t, 100, 100)
        colourIs(t, "#3E3E3E")
    }

    function test_notSelectableOnlyClicks() {
        const t = make({ isSelect: false })
        let clicks = 0
        t.click.connect(function () { ++clicks })
        mouseMove(t, 20, 20)
        colourIs(t, "#5E5E5E")
        mouseClick(t, 20, 20)
        compare(clicks, 1)
        compare(t.isActive, false)
        colourIs(t, "#5E5E5E")
    }

    function test_colourFrozenAfterPointerUntilSetActive() {
        page.active = false
        const t = make()
        t.isActive = Qt.binding(function () { return page.active })
        page.active = true
        colourIs(t, "#0075FF")        // before any pointer visit the colour follows the state
        page.active = false
        colourIs(t, "#3E3E3E")
        mouseMove(t, 20, 20)
        mouseMove(t, 100, 100)
        page.active = true
        compare(t.isActive, true)
        colourIs(t, "#3E3E3E")        // no longer recomputed
        t.setActive(true)
        colourIs(t, "#0075FF")
        t.setActive(false)
        colourIs(t, "#3E3E3E")
    }

    function test_activeTileKeepsColourUnderPointer() {
        const t = make({ isActive: true })
        mouseMove(t, 20, 20)
        colourIs(t, "#0075FF")
    }
}
