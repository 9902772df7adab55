import QtQuick
import QtTest
import MediaControls

TestCase {
    id: tc
    name: "CustomStatBox"
    width: 100
    height: 100
    visible: true
    when: windowShown

    Component {
        id: boxComp
        CustomStatBox {}
    }

    function make(stat) {
        const b = createTemporaryObject(boxComp, tc, { stat: stat })
        verify(b)
        return b
    }
    function imageOf(b) { return findChild(b, "statImage") }
    function spinOf(b) { return findChild(b, "statSpin") }

    function test_iconByStat_data() {
        return [
            { tag: "normal", stat: 0, icon: "icons/stat1.svg", spins: false },
            { tag: "loading", stat: 1, icon: "icons/stat2.svg", spins: true },
            { tag: "error", stat: 2, icon: "icons/stat3.svg", spins: false },
            { tag: "upgradable", stat: 3, icon: "icons/stat4.svg", spins: false },
            { tag: "downloading", stat: 4, icon: "icons/stat2.svg", spins: true },
            { tag: "unknown", stat: 5, icon: "icons/stat1.svg", spins: false },
            { tag: "negative", stat: -1, icon: "icons/stat1.svg", spins: false },
        ]
    }
    function test_iconByStat(data) {
        const b = make(data.stat)
        verify(String(imageOf(b).source).endsWith(data.icon), String(imageOf(b).source))
        tryCompare(imageOf(b), "status", Image.Ready)
        compare(spinOf(b).running, data.spins)
        if (!data.spins) {
            wait(50)
            compare(imageOf(b).rotation, 0)
        }
    }

    function test_spinKeepsTurningAcrossBusyStatesAndStopsUpright() {
        const b = make(1)
        tryVerify(function () { return imageOf(b).rotation > 0 })
        let restarts = 0
        spinOf(b).runningChanged.connect(function () { ++restarts })
        b.stat = 4
        compare(spinOf(b).running, true)
        compare(restarts, 0)
        const before = imageOf(b).rotation
        tryVerify(function () { return imageOf(b).rotation !== before })
        b.stat = 0
        compare(spinOf(b).running, false)
        compare(imageOf(b).rotation, 0)
        wait(50)
        compare(imageOf(b).rotation, 0)
        verify(String(imageOf(b).source).endsWith("icons/stat1.svg"))
    }
}
