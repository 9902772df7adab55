import QtQuick
import QtQuick.Controls
import MediaControls

// Microphone input settings of the device drawer.
Item {
    id: root

    property bool applyingPreset: false
    property int applyPresetInterval: 1500

    function updateSelectIndex(index) {}
    function selectConfig(index, sendToDevice) {}
    function updateAIType() {}
}
