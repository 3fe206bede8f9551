import QtQuick
import Tavolen.Player

// The live player's seek bar: nothing while the duration is 0 (a live stream), otherwise the bar
// with 10 above and below it.
Item {
    id: root
    objectName: "playerProgressBar"
    // The live player's KPlayer.
    property KPlayer player: null
    readonly property bool shown: !!player && player.value.durationMs > 0
    implicitHeight: shown ? seek.implicitHeight + 20 : 0
    PlayerSeekBar {
        id: seek
        visible: root.shown
        y: 10
        width: parent.width
        player: root.player
    }
}
