import QtQuick
import QtTest
import VEXOVelmora
import VEXOVelmoraSystemBridge

TestCase {
    id: tc
    name: "WindowFrame"
    width: 100
    height: 100
    visible: true
    when: windowShown

    property var held: null

    Component {
        id: subComp
        WindowFrame {
            title: "设置"
            width: 600
            height: 450
            x: 100
            y: 100
            modality: Qt.ApplicationModal
            Rectangle {
                objectName: "subContent"
                anchors.fill: parent
                color: "#242424"
            }
        }
    }
    Component {
        id: mainComp
        WindowFrame {
            title: "VEXO Velmora"
            x: 50
            y: 50
            visible: true
            rightView: Component {
                Rectangle { objectName: "rightSlot"; color: "#333333" }
            }
            // Content that overflows upwards over the title bar's place.
            Item {
                property int presses: 0
                objectName: "overflowContent"
                MouseArea {
                    y: -30
                    width: parent.width
                    height: parent.height + 30
                    onPressed: parent.presses++
                }
            }
        }
    }
    Component {
        id: onDemandComp
        WindowFrame {
            width: 500
            height: 300
            function loadView() { isDestroy = true }
        }
    }
    Component {
        id: spyComp
        SignalSpy {}
    }

    function makeSub() {
        const w = createTemporaryObject(subComp, tc)
        verify(w)
        return w
    }
    function spyOn(target, signalName) {
        return createTemporaryObject(spyComp, tc, { target: target, signalName: signalName })
    }

    function init() {
        SystemBridge.resetCalls()
    }

    function test_noWindowStaysOnTopAfterCreation() {
        for (const comp of [subComp, mainComp]) {
            const w = createTemporaryObject(comp, tc)
            verify(w.flags & Qt.FramelessWindowHint)
            verify(w.flags & Qt.Window)
            compare(w.flags & Qt.WindowStaysOnTopHint, 0)
        }
    }

    // The shade over the window shows only where the window is not opaque
    // black, so on the usual black window it is no part of the drawing.
    function test_shadeOnlyWhereItShows_data() {
        return [{ tag: "black", color: "#000000", shade: false },
                { tag: "grey", color: "#242424", shade: true },
                { tag: "translucent black", color: "#80000000", shade: true }]
    }
    function test_shadeOnlyWhereItShows(data) {
        const w = makeSub()
        w.color = data.color
        w.visible = true
        compare(findChild(w.contentItem, "frameShade").visible, data.shade)
    }

    function test_contentBelowTitleBar() {
        const w = makeSub()
        w.visible = true
        const content = findChild(w.contentItem, "frameContent")
        compare(content.item.objectName, "subContent")
        compare(content.y, 30)
        compare(content.height, w.height - 30)
        compare(findChild(w.contentItem, "frameTitle").text, "设置")
    }

    function test_subWindowFadesInAndOutOnClose() {
        const w = makeSub()
        compare(w.opacity, 0)
        w.visible = true
        verify(w.opacity < 1)
        tryCompare(w, "opacity", 1, 1000)
        const closing = spyOn(w, "closing")
        // Read as the fade moves, on the clock that runs it.
        let fadedWhileShown = false
        const onOpacity = function () { if (w.visible && w.opacity > 0 && w.opacity < 1) fadedWhileShown = true }
        w.opacityChanged.connect(onOpacity)
        w.close()
        compare(closing.count, 1)
        verify(w.visible, "stays on screen while it fades")
        tryCompare(w, "visible", false, 10000)
        w.opacityChanged.disconnect(onOpacity)
        verify(fadedWhileShown, "faded out while on screen")
        compare(w.opacity, 0)

        // Showing it again fades in from 0.
        w.visible = true
        verify(w.opacity < 1)
        tryCompare(w, "opacity", 1, 1000)
    }

    function test_secondCloseDoesNotExtendDelay() {
        const w = makeSub()
        w.visible = true
        tryCompare(w, "opacity", 1, 1000)
        const started = Date.now()
        w.close()
        wait(150)
        w.close()
        tryCompare(w, "visible", false, 1000)
        const elapsed = Date.now() - started
        verify(elapsed < 330, "hid after " + elapsed + " ms")
    }

    function test_subCloseButtonRequestsClose() {
        const w = makeSub()
        w.visible = true
        verify(waitForRendering(w.contentItem, 30000))
        const closing = spyOn(w, "closing")
        mouseClick(findChild(w.contentItem, "closeButton"))
        compare(closing.count, 1)
        compare(SystemBridge.quitCalls, 0)
        tryCompare(w, "visible", false, 1000)
    }

    function test_mainCloseButtonOnlyQuits() {
        const w = createTemporaryObject(mainComp, tc)
        verify(waitForRendering(w.contentItem, 30000))
        const closing = spyOn(w, "closing")
        mouseClick(findChild(w.contentItem, "closeButton"))
        compare(SystemBridge.quitCalls, 1)
        compare(closing.count, 0)
        wait(300)
        verify(w.visible)
    }

    function test_mainAcceptsSystemClose() {
        const w = createTemporaryObject(mainComp, tc)
        verify(waitForRendering(w.contentItem, 30000))
        w.close()
        compare(w.visible, false)
        compare(SystemBridge.quitCalls, 0)
    }

    function test_onDemandWindowDestroyedAfterClose() {
        held = createTemporaryObject(onDemandComp, tc)
        verify(held.isDestroy, "loadView ran at completion")
        held.visible = true
        held.close()
        verify(held !== null)
        tryVerify(function () { return held === null }, 1000)
    }

    function test_drag_data() {
        return [
            { tag: "title text", target: "frameTitle", moves: true },
            { tag: "bar beside the title", target: "frameDragArea", moves: true },
            { tag: "minimise button", target: "minButton", moves: false },
            { tag: "right slot", target: "rightSlot", moves: false },
        ]
    }
    function test_drag(data) {
        const w = createTemporaryObject(mainComp, tc)
        verify(waitForRendering(w.contentItem, 30000))
        const item = findChild(w.contentItem, data.target)
        verify(item, data.target)
        const x0 = w.x, y0 = w.y
        const px = item.width / 2, py = item.height / 2
        mousePress(item, px, py)
        mouseMove(item, px + 30, py + 20, -1, Qt.LeftButton)
        mouseRelease(item, px + 30, py + 20)
        compare(w.x, data.moves ? x0 + 30 : x0)
        compare(w.y, data.moves ? y0 + 20 : y0)
    }

    function test_titleBarStaysAboveContent() {
        const w = createTemporaryObject(mainComp, tc)
        verify(waitForRendering(w.contentItem, 30000))
        const content = findChild(w.contentItem, "overflowContent")
        const bar = findChild(w.contentItem, "frameTitleBar")
        const x0 = w.x
        mousePress(bar, bar.width / 2 + 60, 15)
        mouseMove(bar, bar.width / 2 + 70, 15, -1, Qt.LeftButton)
        mouseRelease(bar, bar.width / 2 + 70, 15)
        compare(content.presses, 0)
        compare(w.x, x0 + 10)
        mouseClick(w.contentItem, w.width / 2, 200)
        compare(content.presses, 1)
    }

    function test_windowButtonsSwapPictureUnderPointer() {
        const w = makeSub()
        w.visible = true
        verify(waitForRendering(w.contentItem, 30000))
        const close = findChild(w.contentItem, "closeButton")
        verify(String(close.source).endsWith("icons/close_mac1.svg"))
        mouseMove(close, 6, 6)
        tryVerify(function () { return String(close.source).endsWith("icons/close_mac2.svg") })
        tryCompare(close, "status", Image.Ready)
    }

    function test_maximiseToggles() {
        const w = createTemporaryObject(mainComp, tc)
        verify(waitForRendering(w.contentItem, 30000))
        const max = findChild(w.contentItem, "maxButton")
        mouseClick(max)
        tryCompare(w, "visibility", Window.Maximized)
        mouseClick(findChild(w.contentItem, "maxButton"))
        tryCompare(w, "visibility", Window.Windowed)
    }
}
