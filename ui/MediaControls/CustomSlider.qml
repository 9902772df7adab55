import QtQuick
import QtQuick.Controls.Basic

// Slider with a blue fill, a white grip handle and a value tip.
Slider {
    id: control

    property color backgroundColor: "#000000"
    property real backgroundOpacity: 1
    property bool showTooltip: true
    property bool snapToStep: false
    property var formatedValueFunc: null

    signal changeComplete(real value)

    readonly property real _p: to === from ? 0 : (value - from) / (to - from)
    readonly property real _v: horizontal ? _p : 1 - _p
    property bool _tipWanted: false

    snapMode: snapToStep ? Slider.SnapAlways : Slider.NoSnap
    // The groove fills the control: no padding around it.
    padding: 0

    function _tipText() {
        if (typeof formatedValueFunc === "function")
            return String(formatedValueFunc(value))
        return Math.round(value * 100) + "%"
    }

    onPressedChanged: {
        if (pressed) {
            _tipWanted = true
            tipTimer.stop()
        } else {
            changeComplete(value)
            tipTimer.start()
        }
    }
    onValueChanged: {
        if (pressed) {
            _tipWanted = true
            tipTimer.stop()
        }
    }

    Timer {
        id: tipTimer
        interval: 500
        onTriggered: control._tipWanted = false
    }

    background: Rectangle {
        x: control.horizontal ? control.leftPadding
                              : control.leftPadding + (control.availableWidth - width) / 2
        y: control.horizontal ? control.topPadding + (control.availableHeight - height) / 2
                              : control.topPadding
        width: control.horizontal ? control.availableWidth : control.width
        height: control.horizontal ? control.height : control.availableHeight
        radius: 3
        color: control.backgroundColor
        opacity: control.backgroundOpacity

        Rectangle {
            objectName: "sliderFill"
            radius: 3
            color: "#0075FF"
            x: 0
            y: control.horizontal ? 0 : parent.height - height
            width: control.horizontal ? control._v * parent.width : parent.width
            height: control.horizontal ? parent.height : (1 - control._v) * parent.height
        }
    }

    handle: Rectangle {
        objectName: "sliderHandle"
        width: control.horizontal ? 14 : 18
        height: 14
        radius: 3
        color: "#ffffff"
        x: control.horizontal ? control.leftPadding + control._v * (control.availableWidth - width)
                              : control.leftPadding + (control.availableWidth - width) / 2
        y: control.horizontal ? control.topPadding + (control.availableHeight - height) / 2
                              : control.topPadding + control._v * (control.availableHeight - height)

        Image {
            anchors.centerIn: parent
            source: "icons/dot.svg"
            rotation: control.horizontal ? 90 : 0
        }

        MouseArea {
            objectName: "sliderHandleHover"
            anchors.fill: parent
            hoverEnabled: true
            acceptedButtons: Qt.NoButton
            onEntered: control._tipWanted = true
            onExited: control._tipWanted = false
        }
    }

    // Hover events stop while the slider holds the press; follow the pressed pointer here.
    PointHandler {
        id: pressTracker
        acceptedButtons: Qt.LeftButton
        property bool overHandle: false
        onActiveChanged: overHandle = active
        onPointChanged: {
            if (!active || !control.handle)
                return
            const p = control.handle.mapFromItem(control, point.position.x, point.position.y)
            const over = control.handle.contains(p)
            if (overHandle && !over)
                control._tipWanted = false
            overHandle = over
        }
    }

    Rectangle {
        id: tip
        objectName: "sliderTip"
        visible: control.showTooltip && control._tipWanted
        z: 10
        color: "#181818"
        radius: 4
        width: tipText.implicitWidth + 15
        height: tipText.implicitHeight + 10
        x: control.horizontal
           ? control.leftPadding + control._v * (control.availableWidth - 18) - width / 2 + 9
           : control.leftPadding + control.availableWidth / 2 - width / 2
        y: control.horizontal
           ? control.topPadding + control.availableHeight / 2 - 9 - height - 10
           : control.topPadding + control._v * (control.availableHeight - 14) - height - 10

        Text {
            id: tipText
            objectName: "sliderTipText"
            anchors.centerIn: parent
            color: "#ffffff"
            font.pixelSize: 12
            text: control._tipText()
        }

        // Downward arrow: the lower half of a square turned by 45 degrees.
        Item {
            anchors.top: parent.bottom
            anchors.horizontalCenter: parent.horizontalCenter
            width: 8
            height: 4
            clip: true
            Rectangle {
                width: 5.657
                height: 5.657
                x: (parent.width - width) / 2
                y: -height / 2
                rotation: 45
                color: "#181818"
            }
        }
    }
}
