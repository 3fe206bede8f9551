import QtQuick
import Tavolen.Player

// The video player's seek bar over the page controller's player.
PlayerSeekBar {
    objectName: "videoProgressBar"
    property VideoPlayCtr controller: null
    player: controller ? controller.player : null
}
