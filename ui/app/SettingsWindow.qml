import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import MediaControls

// Settings: application updates, automatic installation, language, usage sharing.
WindowFrame {
    id: root

    title: qsTr("设置")
    width: 600
    height: 450
    minimumWidth: 600
    minimumHeight: 450
    maximumWidth: 600
    maximumHeight: 450
    visible: false
    modality: Qt.ApplicationModal

    Item {}
}
