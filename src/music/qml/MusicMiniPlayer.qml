import QtQuick
import Tavolen.Ui
import Tavolen.Player
import Tavolen.Music
import "qrc:/Tavolen/Player/qml/BarIcons.js" as BarIcons
import "qrc:/Tavolen/Ui/qml/Icons.js" as Icons

// The music tab's bar: the current song over a veiled copy of its cover, its lyric line, the
// transport over the seek bar, and volume, speed, repeat mode and the play list. `drawer` is the
// hosting page's play list drawer; the play list button does nothing without one.
Item {
    id: bar
    objectName: "musicMiniPlayer"

    property MusicPlayerService service: null
    property var drawer: null
    readonly property alias playerState: playerState
    readonly property alias coverButton: coverButton
    readonly property alias songLine: songLine
    readonly property alias transportRow: transport
    readonly property alias seekBar: seek
    readonly property alias speedButton: speed
    readonly property alias volumeButton: volume
    readonly property alias repeatButton: repeat
    readonly property alias playListButton: playList

    implicitHeight: 90
    height: 90
    // Everything it draws lies inside it. The clip lets the hover that Qt delivers on every
    // frame of the page's animations pass the bar's buttons by while the pointer is elsewhere.
    clip: true

    MusicPlayerState {
        id: playerState
        service: bar.service
    }

    RoundedBox {
        id: frame
        anchors.fill: parent
        radius: 10
        color: AppTheme.dialogBackground
        clip: true

        CoverImage {
            id: backdrop
            width: frame.width
            height: width
            anchors.verticalCenter: parent.verticalCenter
            // Only the picture: no placeholder behind the bar.
            opacity: backdrop.loaded ? 1 : 0
            source: playerState.cover
            decodeMultiplier: 1
        }
        Rectangle {
            anchors.fill: parent
            color: Qt.rgba(AppTheme.dialogBackground.r, AppTheme.dialogBackground.g, AppTheme.dialogBackground.b, 200 / 255)
        }
    }

    Row {
        id: parts
        anchors.fill: parent

        Item {
            id: left
            width: parts.width / 3
            height: parts.height
            FocusButton {
                id: coverButton
                objectName: "miniMusicCoverButton"
                width: 70
                height: left.height
                radius: 6
                accessibleName: qsTr("cover_image")
                tapAction: () => playerState.openPlayPage()
                CoverImage {
                    anchors.fill: parent
                    radius: 6
                    source: playerState.cover
                    accessibleName: coverButton.accessibleName
                }
            }
            Column {
                id: songColumn
                x: coverButton.width + 4
                width: left.width - coverButton.width - 4 - 10
                anchors.verticalCenter: parent.verticalCenter
                spacing: 6
                Text {
                    id: songLine
                    objectName: "miniMusicSongLine"
                    width: songColumn.width
                    height: Math.min(implicitHeight, left.height - 8)
                    text: (playerState.songName !== "" ? playerState.songName : qsTr("no_song")) + " - "
                          + (playerState.hasArtists ? playerState.artistNames : qsTr("unknow"))
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    color: AppTheme.bodyColor
                    font.pixelSize: AppTheme.bodyMedium
                }
                LyricPanel {
                    objectName: "miniMusicLyric"
                    service: bar.service
                    offeredWidth: songColumn.width
                }
            }
        }

        Item {
            id: middle
            width: parts.width / 3
            height: parts.height
            Column {
                anchors.centerIn: parent
                width: middle.width
                spacing: 4
                MusicTransportRow {
                    id: transport
                    anchors.horizontalCenter: parent.horizontalCenter
                    playerState: playerState
                    iconSize: 24
                    playSize: 30
                    iconColor: AppTheme.bodyColor
                }
                MusicSeekBar {
                    id: seek
                    objectName: "miniMusicSeekBar"
                    width: middle.width
                    playerState: playerState
                    thumbRadius: 4
                    glowRadius: 6
                    textColor: AppTheme.bodyColor
                }
            }
        }

        Item {
            id: right
            width: parts.width / 3
            height: parts.height
            Row {
                anchors.right: parent.right
                anchors.rightMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                spacing: 10
                VolumeButton {
                    id: volume
                    anchors.verticalCenter: parent.verticalCenter
                    iconSize: 26
                    iconColor: AppTheme.iconColor
                    player: playerState.sharedPlayer
                }
                SpeedButton {
                    id: speed
                    anchors.verticalCenter: parent.verticalCenter
                    iconSize: 26
                    iconColor: AppTheme.iconColor
                    speed: playerState.speed
                    minimumSpeed: playerState.minSpeed
                    speedAction: (value) => playerState.changeSpeed(value)
                }
                IconButton {
                    id: repeat
                    objectName: "miniMusicRepeatButton"
                    anchors.verticalCenter: parent.verticalCenter
                    radius: 10
                    iconSize: 24
                    iconPath: playerState.repeatType === 3 ? BarIcons.shuffle
                              : playerState.repeatType === 2 ? BarIcons.repeatOne : BarIcons.repeat
                    accessibleName: qsTr("repeat_mode")
                    tapAction: () => playerState.switchRepeatType()
                }
                IconButton {
                    id: playList
                    objectName: "miniMusicPlayListButton"
                    anchors.verticalCenter: parent.verticalCenter
                    radius: 10
                    iconSize: 24
                    iconPath: Icons.menuFourLines
                    accessibleName: qsTr("playlist_title")
                    tapAction: () => { if (bar.drawer) bar.drawer.openFrom(playList) }
                }
            }
        }
    }
}
