import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// Shown instead of the main window when a running instance holds the
// single-instance lock and does not answer; closing it ends this start.
Window {
    id: root
    visible: true
    width: 420
    height: 160
    title: "VEXO Velmora"
    color: "#353535"
    flags: Qt.Dialog

    onClosing: Qt.exit(1)

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 20
        spacing: 16

        Text {
            Layout.fillWidth: true
            Layout.fillHeight: true
            wrapMode: Text.WordWrap
            color: "white"
            font.pixelSize: 14
            text: qsTr("另一个 VEXO Velmora 实例正在运行但没有响应。请结束它后再启动。")
        }
        Button {
            Layout.alignment: Qt.AlignRight
            text: qsTr("确定")
            onClicked: Qt.exit(1)
        }
    }
}
