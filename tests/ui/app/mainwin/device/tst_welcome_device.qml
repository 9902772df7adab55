import QtQuick
import QtQuick.Controls
import QtTest
import MediaControls
import VEXOVelmora
import MainwinTest

// The welcome page's upgrade screen over the real device manager and a
// simulated T90 that falls silent while it erases, long enough for its
// route to age out, and then logs in again.
TestCase {
    id: testCase
    name: "WelcomeWithDevice"
    when: windowShown
    visible: true
    width: 1300
    height: 770

    Component {
        id: fixture
        StackView {
            width: testCase.width
            height: testCase.height
            initialItem: WelcomeLayout {
                upgradeTimeoutInterval: 20000
                upgradeSuccessDelay: 200
                controlPageUrl: Qt.resolvedUrl("../welcome/ControlPageStub.qml")
            }
        }
    }

    // Every state the page passed through after the upgrade began.
    property var statuses: []
    property bool failureShown: false

    Connections {
        id: watch
        target: null
        function onUpgradeStatusChanged() { testCase.statuses.push(watch.target.upgradeStatus) }
        function onResultVisibleChanged() {
            if (watch.target.resultVisible && !watch.target.upgradeSucceeded)
                testCase.failureShown = true
        }
    }

    function test_loginAgainDuringUpgrade() {
        const stack = createTemporaryObject(fixture, testCase)
        const page = stack.currentItem
        const path = DeviceRig.plugT90(3000, 4500)
        verify(path !== "")
        tryCompare(page, "deviceConnectedState", true, 10000)

        ConfigMgr.setValue("upgradeFirmwareFilePath", path)
        watch.target = page
        page.startUpgradeFirmware()
        verify(DeviceRig.upgrading())
        const before = DeviceRig.identityNotices
        // Silent through the erase, then logged in again: the identity comes anew.
        tryVerify(function () { return DeviceRig.identityNotices > before }, 15000, "the device logged in again")
        compare(page.progressVisible, true)
        compare(page.resultVisible, false)
        compare(page.upgradeStatus, 0)

        tryCompare(page, "upgradeStatus", 1, 20000)
        compare(page.resultVisible, true)
        verify(!failureShown, "no failure view on the way")
        verify(statuses.indexOf(2) < 0, "statuses: " + JSON.stringify(statuses))
        verify(DeviceRig.upgradeReceivedWhole())
        verify(!DeviceRig.upgrading())
        watch.target = null
    }
}
