import QtQuick
import Tavolen.Ui
import Tavolen.Music

// The row shown while the user chooses a line: the line's start, a rule and a play button.
Item {
    id: root

    required property LyricsController controller
    // Called with the chosen line's start in ms after choosing has ended.
    property var playAction: function(ms) {}
    readonly property alias playButton: playButton
    readonly property alias timeLabel: timeLabel

    height: 44
    visible: controller.choosing

    Text {
        id: timeLabel
        objectName: "lyricChosenTime"
        x: 20
        anchors.verticalCenter: parent.verticalCenter
        text: root.controller.chosenTimeText
        textFormat: Text.PlainText
        color: "white"
        font.family: AppTheme.font.family
        font.pixelSize: 12
    }

    Rectangle {
        x: 60
        width: Math.max(0, parent.width - 120)
        height: 1
        anchors.verticalCenter: parent.verticalCenter
        color: Qt.rgba(1, 1, 1, 0x4D / 255)
    }

    IconButton {
        id: playButton
        objectName: "lyricPlayButton"
        anchors.right: parent.right
        anchors.rightMargin: 20 - 6
        anchors.verticalCenter: parent.verticalCenter
        iconPath: "M8 5v14l11-7z"
        iconSize: 24
        iconColor: "white"
        accessibleName: qsTr("lyric_play_from_line")
        tapAction: () => {
            const start = root.controller.chosenStartMs
            root.controller.endChoosing()
            root.playAction(start)
        }
    }
}
