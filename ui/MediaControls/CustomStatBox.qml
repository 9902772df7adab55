import QtQuick

// Status icon: 0 normal, 1 loading, 2 error, 3 upgradable, 4 downloading; 1 and 4 spin.
Rectangle {
    id: root

    property int stat: 0
    readonly property bool _spinning: stat === 1 || stat === 4

    width: 18
    height: 18
    color: "transparent"

    Image {
        id: image
        objectName: "statImage"
        anchors.fill: parent
        fillMode: Image.PreserveAspectFit
        horizontalAlignment: Image.AlignHCenter
        verticalAlignment: Image.AlignVCenter
        source: {
            switch (root.stat) {
            case 1: return "icons/stat2.svg"
            case 2: return "icons/stat3.svg"
            case 3: return "icons/stat4.svg"
            case 4: return "icons/stat2.svg"
            default: return "icons/stat1.svg"
            }
        }
    }

    RotationAnimation {
        id: spin
        objectName: "statSpin"
        target: image
        from: 0
        to: 360
        duration: 2000
        loops: Animation.Infinite
        direction: RotationAnimation.Clockwise
        easing.type: Easing.Linear
        running: root._spinning
        onRunningChanged: if (!running) image.rotation = 0
    }
}
