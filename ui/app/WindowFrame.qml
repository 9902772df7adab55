import QtQuick
import QtQuick.Controls
import VEXOVelmora
import VEXOVelmoraSystemBridge

// Frameless window with its own title bar, fades and close handling.
// A window with a rightView is the main window; any other is a sub-window.
ApplicationWindow {
    id: root

    default property Component content
    property Component rightView: null
    property bool isDestroy: false
    property color titleColor: "#ffffff"
    // Builds the content when the window is first shown instead of with it.
    property bool buildContentOnShow: false
    property bool _shown: visible

    readonly property bool _isMain: rightView !== null

    // Hook for derived windows, called at the end of completion.
    function loadView() {}

    width: 1300
    height: 800
    minimumWidth: 800
    minimumHeight: 500
    color: "#000000"
    opacity: 0
    flags: Qt.Window | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint

    Behavior on opacity {
        NumberAnimation { duration: 200; easing.type: Easing.InOutQuad }
    }

    onVisibleChanged: {
        if (visible) {
            if (!_isMain)
                placeOverParent()
            _shown = true
            opacity = 1
        }
    }

    // A sub-window opens centred over the window it belongs to, inside that
    // window's screen.
    function placeOverParent() {
        const owner = transientParent
        if (!owner)
            return
        let px = owner.x + Math.round((owner.width - width) / 2)
        let py = owner.y + Math.round((owner.height - height) / 2)
        const area = ScreenArea.availableGeometry(owner)
        if (area.width > 0 && area.height > 0) {
            px = Math.max(area.x, Math.min(px, area.x + area.width - width))
            py = Math.max(area.y, Math.min(py, area.y + area.height - height))
        }
        x = px
        y = py
    }

    // A sub-window that grows while shown (a longer translation) is moved
    // back inside its screen's free area, where it stands at the edge.
    onHeightChanged: if (visible && !_isMain) keepInsideScreen()
    onWidthChanged: if (visible && !_isMain) keepInsideScreen()

    function keepInsideScreen() {
        const area = ScreenArea.availableGeometry(root)
        if (area.width <= 0 || area.height <= 0)
            return
        x = Math.max(area.x, Math.min(x, area.x + area.width - width))
        y = Math.max(area.y, Math.min(y, area.y + area.height - height))
    }

    // The main window keeps its size where its screen's free area holds it,
    // else takes as much of that area as it can (never below its minimum),
    // and is moved inside the area when it does not stand in it.
    function fitToScreen() {
        const area = ScreenArea.availableGeometry(root)
        if (area.width <= 0 || area.height <= 0)
            return
        const w = Math.max(minimumWidth, Math.min(width, area.width))
        const h = Math.max(minimumHeight, Math.min(height, area.height))
        const inside = x >= area.x && y >= area.y
                       && x + w <= area.x + area.width && y + h <= area.y + area.height
        width = w
        height = h
        if (!inside) {
            x = area.x + Math.max(0, Math.round((area.width - w) / 2))
            y = area.y + Math.max(0, Math.round((area.height - h) / 2))
        }
    }

    onClosing: function (close) {
        if (!root._isMain)
            close.accepted = false
        root.opacity = 0
        if (!closeTimer.running)
            closeTimer.start()
    }

    Timer {
        id: closeTimer
        interval: 200
        onTriggered: {
            root.visible = false
            root.opacity = 0
            if (root.isDestroy)
                root.destroy()
            console.log("  loadView " + root.isDestroy)
        }
    }

    Component.onCompleted: {
        // Sub-windows are dialogs of their owner, so the desktop keeps them over it.
        flags = (_isMain ? Qt.Window : Qt.Dialog) | Qt.FramelessWindowHint
        if (_isMain) {
            visibility = Window.Windowed
            fitToScreen()
        }
        if (visible)
            requestActivate()
        root.loadView()
    }

    // Drawn on the window's own black: smoothing its corners would show
    // nothing and costs one more shader program in the first frame. On an
    // opaque black window it shows nothing at all, so it is not drawn there
    // (every redrawn part of the window would paint it again).
    Rectangle {
        objectName: "frameShade"
        anchors.fill: parent
        visible: !Qt.colorEqual(root.color, "#000000")
        color: "#000000"
        opacity: 0.3
        radius: 8
        antialiasing: false
    }

    Loader {
        id: contentLoader
        objectName: "frameContent"
        anchors.fill: parent
        anchors.topMargin: 30
        active: !root.buildContentOnShow || root._shown
        sourceComponent: root.content
    }

    Rectangle {
        id: titleBar
        objectName: "frameTitleBar"
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        height: 30
        z: 1
        color: "#1a1a1a"

        Text {
            objectName: "frameTitle"
            anchors.centerIn: parent
            text: root.title
            color: root.titleColor
            font.pixelSize: 12
            font.bold: true
        }

        // Window buttons on the left, the main window's extra view on the
        // right, each group 80 wide inside 15 px margins.
        Row {
            anchors.left: parent.left
            anchors.leftMargin: 15
            anchors.verticalCenter: parent.verticalCenter
            width: 80
            spacing: 6

            WindowButton {
                objectName: "closeButton"
                normal: "icons/close_mac1.svg"
                hovered: "icons/close_mac2.svg"
                onClicked: {
                    if (root._isMain)
                        SystemBridge.quitApplication()
                    else
                        root.close()
                }
            }
            WindowButton {
                objectName: "minButton"
                normal: "icons/min_mac1.svg"
                hovered: "icons/min_mac2.svg"
                onClicked: root.visibility = Window.Minimized
            }
            WindowButton {
                objectName: "maxButton"
                normal: "icons/max_mac1.svg"
                hovered: "icons/max_mac2.svg"
                onClicked: root.visibility = root.visibility === Window.Maximized
                                             ? Window.Windowed : Window.Maximized
            }
        }

        Loader {
            objectName: "frameRightView"
            anchors.right: parent.right
            anchors.rightMargin: 15
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            width: 80
            sourceComponent: root.rightView
        }

        MouseArea {
            id: dragArea
            objectName: "frameDragArea"
            anchors.fill: parent
            anchors.leftMargin: 105
            anchors.rightMargin: root._isMain ? 105 : 25
            property real pressX: 0
            property real pressY: 0
            onPressed: function (mouse) {
                pressX = mouse.x
                pressY = mouse.y
            }
            onPositionChanged: function (mouse) {
                if (!pressed)
                    return
                root.x += mouse.x - pressX
                root.y += mouse.y - pressY
            }
        }
    }

    component WindowButton: Image {
        id: button
        property url normal
        property url hovered
        signal clicked()

        width: 12
        height: 12
        fillMode: Image.PreserveAspectFit
        smooth: true
        sourceSize.width: 12 * Screen.devicePixelRatio
        sourceSize.height: 12 * Screen.devicePixelRatio
        source: area.containsMouse ? hovered : normal

        MouseArea {
            id: area
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: button.clicked()
        }
    }
}
