import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import MediaControls

// Shown when a downloaded installer could not be handed on.
WindowFrame {
    id: root

    property string downloadUrl: ""
    property var progressBar: null
    property var failView: null
    property var successView: null

    title: qsTr("软件升级")
    width: 500
    height: 300
    minimumWidth: 500
    minimumHeight: 300
    maximumWidth: 500
    maximumHeight: 300
    visible: false
    modality: Qt.ApplicationModal

    Item {}
}
