import QtQuick
import QtQuick.Controls
import MediaControls

// Routing mixer: output strips, microphone strip and channel strips.
Item {
    id: root


    property alias audioControllersRow: audioControllersRow

    Item {
        id: audioControllersRow
        property var audioControlles: []
        property int maxAudioControllers: 8

        function getAudioControlles() { return [] }
        function sendAudioConfig() {}
        function deleteApp(index) {}
    }
}
