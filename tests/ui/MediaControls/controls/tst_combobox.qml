import QtQuick
import QtTest
import MediaControls

TestCase {
    id: tc
    name: "CustomComboBox"
    width: 400
    height: 400
    visible: true
    when: windowShown

    Component {
        id: comboComp
        CustomComboBox { x: 20; y: 20; width: 160; height: 36; model: ["44.1", "48", "96"] }
    }
    Component {
        id: spyComp
        SignalSpy {}
    }

    function make() {
        const c = createTemporaryObject(comboComp, tc)
        verify(c)
        compare(c.currentIndex, 0)
        const spy = createTemporaryObject(spyComp, tc, { target: c, signalName: "itemSelected" })
        return { box: c, spy: spy }
    }

    function test_indexFromPage_data() {
        return [
            { tag: "valid index", index: 2, emitted: [[2, "96"]] },
            { tag: "minus one", index: -1, emitted: [] },
            { tag: "beyond count", index: 3, emitted: [] },
        ]
    }
    function test_indexFromPage(data) {
        const t = make()
        t.box.currentIndex = data.index
        compare(t.spy.count, data.emitted.length)
        for (let i = 0; i < data.emitted.length; ++i) {
            compare(t.spy.signalArguments[i][0], data.emitted[i][0])
            compare(t.spy.signalArguments[i][1], data.emitted[i][1])
        }
    }

    function test_pickInPopup() {
        const t = make()
        mouseClick(t.box)
        tryCompare(t.box.popup, "opened", true)
        const list = t.box.popup.contentItem
        tryVerify(function () { return list.itemAtIndex(1) !== null })
        compare(list.itemAtIndex(2).contentItem.text, "96")
        mouseClick(list.itemAtIndex(1))
        compare(t.spy.count, 1)
        compare(t.spy.signalArguments[0][0], 1)
        compare(t.spy.signalArguments[0][1], "48")
        tryCompare(t.box.popup, "visible", false)
        compare(t.box.displayText, "48")
    }

    function test_popupListOnlyWhileOpen() {
        const t = make()
        compare(t.box.popup.contentItem.count, 0)
        mouseClick(t.box)
        tryCompare(t.box.popup, "opened", true)
        compare(t.box.popup.contentItem.count, 3)
    }
}
