import QtQuick
import QtQuick.Controls
import MediaControls

// Knob hotkey, firmware, sample rate, indicator and factory reset cards.
Item {
    id: root

    property bool isUpdating: false
    property bool isUpdatingByKey: false
}
