import QtQuick
import Tavolen.Ui
import Tavolen.Music

// The play page's left column: the record and the song's texts in the room left over, then the
// controls, the seek bar and the transport.
FocusScope {
    id: panel
    objectName: "musicPlayerPanel"

    property MusicPlayCtr ctr: null
    property MusicPlayerState playerState: null
    // Opens the play list.
    property var playListAction: null
    readonly property alias disk: disk
    readonly property alias songInfo: songInfo
    readonly property alias controlRow: controls
    readonly property alias seekBar: seek
    readonly property alias transportRow: transport

    // Everything it draws lies inside it. The clip lets the hover that Qt delivers on every
    // frame of the turning disk pass the column's buttons by while the pointer is elsewhere.
    clip: true

    Item {
        id: area
        x: 10
        width: panel.width - 20
        height: panel.height - 20 - controls.height - 30 - seek.height - 20 - transport.height - 20
        Column {
            anchors.centerIn: parent
            MusicDiskView {
                id: disk
                anchors.horizontalCenter: parent.horizontalCenter
                side: Math.max(0, Math.min(0.6 * area.height, 0.7 * area.width))
                ctr: panel.ctr
                cover: panel.playerState ? panel.playerState.cover : ""
            }
            MusicSongInfo {
                id: songInfo
                anchors.horizontalCenter: parent.horizontalCenter
                width: area.width
                topPadding: 10
                ctr: panel.ctr
                playerState: panel.playerState
            }
        }
    }
    MusicControlRow {
        id: controls
        anchors.horizontalCenter: parent.horizontalCenter
        y: area.height + 30
        playerState: panel.playerState
        playListAction: panel.playListAction
    }
    MusicSeekBar {
        id: seek
        x: 10
        y: controls.y + controls.height + 20
        width: panel.width - 20
        playerState: panel.playerState
    }
    MusicTransportRow {
        id: transport
        anchors.horizontalCenter: parent.horizontalCenter
        y: seek.y + seek.height + 20
        focus: true
        playerState: panel.playerState
    }
}
