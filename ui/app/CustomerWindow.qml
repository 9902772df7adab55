import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import MediaControls

// Support contacts: a Chinese page and a page for every other language.
WindowFrame {
    id: root

    title: qsTr("客服")
    width: 540
    height: 430
    minimumWidth: 540
    minimumHeight: 430
    maximumWidth: 540
    maximumHeight: 430
    visible: false
    modality: Qt.ApplicationModal

    Item {}
}
