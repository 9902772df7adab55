import QtQuick
import QtQuick.Controls
import MediaControls

// Lighting tab of the device drawer: background effect with its pages, input
// sound-wave lights, indicator colours, brightness and lights off.
Page {
    id: root
    background: null

    property int selectIndex: 0
    property int isClickedIndex: 0
}
