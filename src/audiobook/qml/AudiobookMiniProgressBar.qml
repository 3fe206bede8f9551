import QtQuick
import Tavolen.Ui
import Tavolen.Player
import Tavolen.Audiobook

// The mini player's seek bar: the audiobook's position, buffered part and length while it owns
// the shared player, zeros otherwise (a seek then does nothing).
PlayerSeekBar {
    id: bar
    objectName: "audiobookMiniProgressBar"

    property AudiobookPlayerService service: null

    player: null
    durationMs: service ? service.durationMs : 0
    playerPositionMs: service ? service.positionMs : 0
    bufferedMs: service ? service.bufferedMs : 0
    barHeight: 4
    thumbRadius: 5
    textColor: AppTheme.bodyColor
    seekAction: function (ms) { if (bar.service) bar.service.seekToMs(ms) }
}
