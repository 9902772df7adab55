import QtQuick
import QtQuick.Controls
import MediaControls

// Monitor output of the device: mic/PC mix and monitor volume.
Item {
    id: root

    property bool isManually: false
}
