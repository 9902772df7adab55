import QtQuick
import QtQuick.Controls
import MediaControls

// Software equalizer of the microphone stream: presets and a curve editor.
WindowFrame {
    id: root

    title: qsTr("均衡器")
    width: 550
    height: 480
    minimumWidth: 550
    maximumWidth: 550
    minimumHeight: 480
    maximumHeight: 480
    modality: Qt.ApplicationModal

    function translateEqName(name) { return name }

    Item {}
}
