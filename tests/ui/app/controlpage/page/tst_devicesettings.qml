import QtQuick
import QtTest
import MediaControls
import VEXOVelmora
import VEXOVelmoraHIDHotplug

TestCase {
    id: testCase
    name: "DeviceSettings"
    when: windowShown
    visible: true
    width: 450
    height: 770

    readonly property var k7: ({ name: "VEXO Rovent K7", sn: "K7SN0001", version: "V1.02",
                                 vid: 1, pid: 0x9829, dpid: 0x9829 })
    readonly property var r40: ({ name: "VEXO Dravtel R40", sn: "R40SN0001", version: "V2.01",
                                  vid: 1, pid: 0x1396, dpid: 0x1396 })
    readonly property var t90: ({ name: "VEXO Dravtel T90", sn: "T90SN0001", version: "V2.01",
                                  vid: 1, pid: 0x1397, dpid: 0x1397 })

    QtObject {
        id: drawerStub
        property bool isOpen: true
        function open() { isOpen = true }
        function close() { isOpen = false }
    }

    Component {
        id: settingsComponent
        DeviceSettings {
            width: 450
            height: 730
            drawer: drawerStub
        }
    }

    function cleanup() {
        HIDHotplugManager.emitConnected({}, false)
        drawerStub.isOpen = true
    }

    function make(info) {
        HIDHotplugManager.emitConnected(info, true)
        const settings = createTemporaryObject(settingsComponent, testCase)
        verify(settings)
        return settings
    }

    function tabLabels(settings) {
        const labels = []
        for (let i = 0; ; ++i) {
            const tab = findChild(settings, "tab" + i)
            if (!tab)
                return labels
            labels.push(tab.label)
        }
    }

    function test_tabs_and_pages_by_model_data() {
        return [
            { tag: "R40", info: r40, labels: ["话筒", "监听", "通用"], pages: [0, 1, 3] },
            { tag: "K7", info: k7, labels: ["话筒", "监听", "灯光", "通用"], pages: [0, 1, 2, 3] },
            { tag: "T90", info: t90, labels: ["话筒", "监听", "灯光", "通用"], pages: [0, 1, 2, 3] }
        ]
    }

    function test_tabs_and_pages_by_model(data) {
        const settings = make(data.info)
        compare(settings.tabRow.selectIndex, 0)
        compare(settings.pageStack.currentIndex, 0)
        compare(tabLabels(settings), data.labels)
        for (let p = data.pages.length - 1; p >= 0; --p) {
            mouseClick(findChild(settings, "tab" + p))
            compare(settings.tabRow.selectIndex, p)
            compare(settings.pageStack.currentIndex, data.pages[p], "tab " + p)
        }
    }

    function test_r40_position_outside_tabs_shows_microphone() {
        const settings = make(r40)
        settings.tabRow.selectIndex = 3
        compare(settings.pageStack.currentIndex, 0)
    }

    function test_identity_line_data() {
        return [
            { tag: "full", info: k7, text: "SN:K7SN0001    V1.02" },
            { tag: "missing", info: { name: "K7", vid: 1, pid: 0x9829, dpid: 0x9829 }, text: "SN:N/A    N/A" }
        ]
    }

    function test_identity_line(data) {
        const settings = make(data.info)
        compare(findChild(settings, "snText").text, data.text)
    }

    function test_follows_device_changes() {
        const settings = make(k7)
        compare(findChild(settings, "deviceNameText").text, "VEXO Rovent K7")
        verify(String(findChild(settings, "deviceImage").source).endsWith("icons/device_k7.png"))

        // Another model takes over the tabs and picture at once.
        HIDHotplugManager.emitConnected(r40, true)
        compare(tabLabels(settings).length, 3)
        verify(String(findChild(settings, "deviceImage").source).endsWith("icons/device_r40.png"))

        // A new version after an upgrade.
        const upgraded = Object.assign({}, r40, { version: "V2.02" })
        HIDHotplugManager.emitConnected(upgraded, true)
        compare(findChild(settings, "snText").text, "SN:R40SN0001    V2.02")

        // An unknown product shows the K7 picture.
        HIDHotplugManager.emitConnected(Object.assign({}, k7, { dpid: 0x4242 }), true)
        verify(String(findChild(settings, "deviceImage").source).endsWith("icons/device_k7.png"))
    }

    function test_badge_until_disconnect() {
        const settings = make(t90)
        const badge = findChild(settings, "newFirmwareBadge")
        compare(badge.visible, false)
        // The badge's row is laid out first, then the column that holds it and the tabs.
        const row = badge.parent
        const column = row.parent
        waitForItemPolished(column)
        const tabsAt = settings.tabRow.mapToItem(settings, 0, 0).y
        HIDDeviceMgr.hasNewFirmware = true
        compare(badge.visible, true)
        // The badge stands on the serial number's line: the tabs stay put.
        waitForItemPolished(row)
        waitForItemPolished(column)
        compare(settings.tabRow.mapToItem(settings, 0, 0).y, tabsAt)
        const sn = findChild(settings, "snText")
        compare(badge.mapToItem(settings, 0, badge.height / 2).y, sn.mapToItem(settings, 0, sn.height / 2).y)
        HIDHotplugManager.emitConnected(t90, false)
        compare(badge.visible, false)
    }

    function test_back_button_closes_drawer() {
        const settings = make(k7)
        mouseClick(findChild(settings, "backButton"))
        compare(drawerStub.isOpen, false)
    }
}
