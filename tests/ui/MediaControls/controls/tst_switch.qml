import QtQuick
import QtTest
import MediaControls

TestCase {
    id: tc
    name: "SwitchBox"
    width: 200
    height: 200
    visible: true
    when: windowShown

    QtObject {
        id: page
        property bool stored: false
    }

    Component {
        id: switchComp
        SwitchBox { x: 20; y: 20 }
    }
    Component {
        id: spyComp
        SignalSpy {}
    }

    function make(props) {
        const s = createTemporaryObject(switchComp, tc, props || {})
        verify(s)
        return s
    }

    function test_clickNotifiesThenToggles_data() {
        return [
            { tag: "off to on", start: false },
            { tag: "on to off", start: true },
        ]
    }
    function test_clickNotifiesThenToggles(data) {
        const s = make({ checked: data.start })
        const log = []
        s.checkedChanged.connect(function () { log.push("changed:" + s.checked) })
        s.toggled.connect(function (c) { log.push("toggled:" + c) })
        mouseClick(s)
        compare(log, ["changed:" + !data.start, "toggled:" + !data.start])
        compare(s.checked, !data.start)
    }

    function test_assignmentDoesNotToggle() {
        const s = make()
        const toggled = createTemporaryObject(spyComp, tc, { target: s, signalName: "toggled" })
        const changed = createTemporaryObject(spyComp, tc, { target: s, signalName: "checkedChanged" })
        s.checked = true
        compare(changed.count, 1)
        compare(toggled.count, 0)
        tryCompare(findChild(s, "switchThumb"), "x", 16)
        tryCompare(s, "color", Qt.color("#0075FF"))
    }

    function test_clickReplacesPageBinding() {
        page.stored = false
        const s = make()
        s.checked = Qt.binding(function () { return page.stored })
        page.stored = true
        compare(s.checked, true)
        mouseClick(s)
        compare(s.checked, false)
        page.stored = false
        page.stored = true
        compare(s.checked, false)
    }

    function test_disabledTakesNoClicks() {
        const s = make({ enabled: false })
        const toggled = createTemporaryObject(spyComp, tc, { target: s, signalName: "toggled" })
        mouseClick(s)
        compare(s.checked, false)
        compare(toggled.count, 0)
    }
}
