import QtQuick
import MediaControls

// Automatic gain measurement of the K7.
WindowFrame {
    id: root
    property int gainValue: 0
    property bool measurementDone: false
    property bool autoGainCompleted: false
    title: qsTr("自动增益")
    width: 500
    height: 300
    isDestroy: true
    content: Item {}
}
