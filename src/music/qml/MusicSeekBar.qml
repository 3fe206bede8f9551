import QtQuick
import Tavolen.Ui
import Tavolen.Player
import Tavolen.Music

// The music player's position, buffered part and length while it owns the shared player, zeros
// otherwise (a seek then does nothing).
PlayerSeekBar {
    id: bar
    objectName: "musicSeekBar"

    property MusicPlayerState playerState: null

    player: null
    durationMs: playerState ? playerState.durationMs : 0
    playerPositionMs: playerState ? playerState.positionMs : 0
    bufferedMs: playerState ? playerState.bufferedMs : 0
    barHeight: 4
    thumbRadius: 5
    glowRadius: 8
    baseColor: "white"
    bufferedColor: Qt.rgba(AppTheme.primary.r, AppTheme.primary.g, AppTheme.primary.b, 100 / 255)
    textColor: "white"
    seekAction: (ms) => { if (bar.playerState) bar.playerState.seekToMs(ms) }
}
