import QtQuick

// Left and right channel meters side by side.
Row {
    id: root

    property alias leftLevel: left.level
    property alias rightLevel: right.level
    // The channels' native level inputs, for callers that feed levels often.
    readonly property QtObject leftChannel: left.channel
    readonly property QtObject rightChannel: right.channel

    spacing: 10
    width: 28

    function setLeftLevel(level) { left.setLevel(level) }
    function setRightLevel(level) { right.setLevel(level) }
    function setLevels(leftValue, rightValue) {
        left.channel.setLevels(leftValue, right.channel, rightValue)
    }

    AudioChannelIndicator {
        id: left
        objectName: "left"
        channelName: "L"
        height: root.height
    }

    AudioChannelIndicator {
        id: right
        objectName: "right"
        channelName: "R"
        height: root.height
    }
}
