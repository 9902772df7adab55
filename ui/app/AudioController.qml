import QtQuick
import QtQuick.Controls
import MediaControls

// One strip of the routing mixer.
Rectangle {
    id: root

    property int showType: 0
    property string title: ""
    property var currentApp: null
    property string bundleIdentifier: ""
    property int streamID: 0
    property bool appIsFound: false

    signal deleteApp()
    signal volumeChanged()
    signal eventsChanged(int type, var value)

    width: 130
    radius: 6
    color: showType >= 2 ? "#222222" : "#2E2D2D"

    function checkCurrentAppStatus() {}
    function refreshAppControls() {}
}
