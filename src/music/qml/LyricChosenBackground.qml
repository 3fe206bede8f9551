import QtQuick
import Tavolen.Music

// The rounded box behind the chosen line once it has settled on the selection anchor; 20 px
// wider than the line.
Rectangle {
    id: root

    required property LyricsController controller
    required property LyricStyle lyricStyle

    readonly property rect line: controller.chosenRect
    x: line.x - 10
    y: line.y - 6
    width: line.width + 20
    height: line.height + 12
    opacity: controller.choosing && controller.settled ? 1 : 0
    visible: opacity > 0
    Behavior on opacity { NumberAnimation { duration: 250 } }
}
