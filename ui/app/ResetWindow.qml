import QtQuick
import QtQuick.Controls
import MediaControls

// Confirms and runs a factory reset of the stored settings and the device.
WindowFrame {
    id: root

    title: qsTr("恢复出厂")
    width: 500
    height: 300
    minimumWidth: 500
    maximumWidth: 500
    minimumHeight: 300
    maximumHeight: 300
    modality: Qt.ApplicationModal
    isDestroy: true

    Item {}
}
