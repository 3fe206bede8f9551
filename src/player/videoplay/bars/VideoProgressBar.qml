import QtQuick
import Tavolen.Player

// The video player's seek bar over the page controller's player.
PlayerSeekBar {
    objectName: "videoProgressBar"
    // The page's VideoPlayCtr.
    property QtObject controller: null
    player: controller ? controller.player : null
}
