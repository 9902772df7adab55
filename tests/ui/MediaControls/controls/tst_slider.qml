import QtQuick
import QtTest
import MediaControls

TestCase {
    id: tc
    name: "CustomSlider"
    width: 400
    height: 400
    visible: true
    when: windowShown

    Component {
        id: horizontalComp
        CustomSlider { x: 50; y: 200; width: 200; height: 4; from: 0; to: 1; value: 0.5 }
    }
    Component {
        id: verticalComp
        CustomSlider { x: 200; y: 50; width: 6; height: 200; orientation: Qt.Vertical; from: 0; to: 1; value: 0.5 }
    }
    Component {
        id: spyComp
        SignalSpy {}
    }

    function make(comp, props) {
        const s = createTemporaryObject(comp, tc, props || {})
        verify(s)
        return s
    }
    function spyOn(target, signalName) {
        return createTemporaryObject(spyComp, tc, { target: target, signalName: signalName })
    }
    function tipOf(s) { return findChild(s, "sliderTip") }
    function handleCentre(s) {
        const h = s.handle
        return { x: h.x + h.width / 2, y: h.y + h.height / 2 }
    }

    function test_pressAndReleaseInPlace() {
        const s = make(horizontalComp)
        const moved = spyOn(s, "moved")
        const done = spyOn(s, "changeComplete")
        const c = handleCentre(s)
        mousePress(s, c.x, c.y)
        verify(s.pressed)
        compare(done.count, 0)
        mouseRelease(s, c.x, c.y)
        compare(done.count, 1)
        compare(done.signalArguments[0][0], 0.5)
        compare(moved.count, 0)
        compare(s.value, 0.5)
    }

    function test_dragEmitsMovedThenOneChangeComplete() {
        const s = make(horizontalComp)
        const moved = spyOn(s, "moved")
        const done = spyOn(s, "changeComplete")
        const c = handleCentre(s)
        mousePress(s, c.x, c.y)
        for (let dx = 10; dx <= 60; dx += 10)
            mouseMove(s, c.x + dx, c.y, -1, Qt.LeftButton)
        verify(moved.count > 0)
        compare(done.count, 0)
        verify(tipOf(s).visible)
        verify(s.value > 0.5)
        mouseRelease(s, c.x + 60, c.y)
        compare(done.count, 1)
        compare(done.signalArguments[0][0], s.value)
    }

    function test_snapToStep() {
        const s = make(horizontalComp, { snapToStep: true, stepSize: 0.25, value: 0.5 })
        const seen = []
        s.valueChanged.connect(function () { seen.push(s.value) })
        const c = handleCentre(s)
        mousePress(s, c.x, c.y)
        for (let dx = 4; dx <= 80; dx += 4)
            mouseMove(s, c.x + dx, c.y, -1, Qt.LeftButton)
        mouseRelease(s, c.x + 80, c.y)
        verify(seen.length > 0)
        for (const v of seen)
            compare(Math.round(v / 0.25) * 0.25, v, "value off the step grid: " + v)
        compare(s.value, 1)
    }

    function test_tipText_data() {
        return [
            { tag: "half", value: 0.5, func: null, text: "50%" },
            { tag: "half percent rounds up", value: 0.125, func: null, text: "13%" },
            { tag: "zero", value: 0, func: null, text: "0%" },
            { tag: "formatted", value: 0.25, func: function (v) { return (v * 12 - 6).toFixed(1) + " dB" }, text: "-3.0 dB" },
        ]
    }
    function test_tipText(data) {
        const s = make(horizontalComp, { value: data.value, formatedValueFunc: data.func })
        compare(findChild(s, "sliderTipText").text, data.text)
    }

    function test_noTooltipStillCompletes() {
        const s = make(horizontalComp, { showTooltip: false })
        const done = spyOn(s, "changeComplete")
        const c = handleCentre(s)
        mouseMove(s, c.x, c.y)
        mousePress(s, c.x, c.y)
        mouseMove(s, c.x + 30, c.y, -1, Qt.LeftButton)
        verify(!tipOf(s).visible)
        mouseRelease(s, c.x + 30, c.y)
        verify(!tipOf(s).visible)
        compare(done.count, 1)
    }

    function test_valueFromPageIsSilent() {
        const s = make(horizontalComp)
        const moved = spyOn(s, "moved")
        const done = spyOn(s, "changeComplete")
        s.value = 0.8
        s.value = 0.1
        compare(moved.count, 0)
        compare(done.count, 0)
        verify(!tipOf(s).visible)
    }

    function test_tipFollowsHoverAndHidesAfterRelease() {
        const s = make(horizontalComp)
        const c = handleCentre(s)
        verify(!tipOf(s).visible)
        mouseMove(s, c.x, c.y)
        tryCompare(tipOf(s), "visible", true)
        mouseMove(s, c.x, c.y + 60)
        tryCompare(tipOf(s), "visible", false)

        mousePress(s, c.x, c.y + 1)
        verify(tipOf(s).visible)
        mouseMove(s, c.x, c.y + 60, -1, Qt.LeftButton)
        verify(!tipOf(s).visible, "leaving the handle hides the tip during a press")
        mouseMove(s, c.x + 20, c.y + 1, -1, Qt.LeftButton)
        verify(tipOf(s).visible, "a change of value during the press shows it again")
        mouseRelease(s, c.x + 20, c.y + 1)
    }

    function test_releaseHidesTipAfterDelay() {
        const s = make(horizontalComp)
        const c = handleCentre(s)
        mousePress(s, c.x, c.y)
        mouseMove(s, c.x + 20, c.y, -1, Qt.LeftButton)
        const started = Date.now()
        mouseRelease(s, c.x + 20, c.y)
        verify(tipOf(s).visible)
        wait(250)
        verify(tipOf(s).visible)
        tryCompare(tipOf(s), "visible", false, 2000)
        verify(Date.now() - started >= 450)
    }

    function test_fillFollowsOrientation_data() {
        return [
            { tag: "horizontal", comp: horizontalComp, value: 0.25 },
            { tag: "vertical", comp: verticalComp, value: 0.25 },
        ]
    }
    function test_fillFollowsOrientation(data) {
        const s = make(data.comp, { value: data.value })
        const fill = findChild(s, "sliderFill")
        const track = s.background
        if (s.horizontal) {
            compare(fill.width, data.value * track.width)
            compare(fill.x, 0)
        } else {
            compare(fill.height, data.value * track.height)
            compare(fill.y + fill.height, track.height)
        }
        // The handle sits where the value is: lower for small values of a vertical slider.
        if (!s.horizontal)
            verify(s.handle.y > s.availableHeight / 2)
        else
            verify(s.handle.x < s.availableWidth / 2)
    }

    function test_verticalDragUpRaisesValue() {
        const s = make(verticalComp)
        const moved = spyOn(s, "moved")
        const c = handleCentre(s)
        mousePress(s, c.x, c.y)
        mouseMove(s, c.x, c.y - 40, -1, Qt.LeftButton)
        mouseRelease(s, c.x, c.y - 40)
        verify(moved.count > 0)
        verify(s.value > 0.5)
    }
}
