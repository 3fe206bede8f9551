import QtQuick
import Tavolen.Ui
import Tavolen.Player
import "BarIcons.js" as BarIcons

// The player's bottom bar: the seek bar over one row of controls: previous, play/pause, next,
// then subtitles, danmaku, audio, volume, play sources, the episode list and full screen.
Rectangle {
    id: bar
    objectName: "playerBottomBar"

    // The page's bar state.
    required property VideoPlayBarState barState
    // The episode list button was pressed: the page opens its episode drawer.
    signal episodeDrawerRequested()
    // The FullScreenManager (isFullScreen, toggleFullScreen).
    property QtObject fullScreen: null
    // No full-screen button in TV mode.
    property bool tvMode: bar.barState.tvMode
    // The danmaku menu button, when the page has danmaku.
    property Component danmakuButton: null
    readonly property alias previousButton: previousButton
    readonly property alias playButton: playButton
    readonly property alias nextButton: nextButton
    readonly property alias subtitleButton: subtitleButton
    readonly property alias audioButton: audioButton
    readonly property alias volumeButton: volumeButton
    readonly property alias playSourceButton: playSourceButton
    readonly property alias episodeButton: episodeButton
    readonly property alias fullScreenButton: fullScreenButton
    readonly property KPlayer player: bar.barState.player
    readonly property bool isFullScreen: !!fullScreen && fullScreen.isFullScreen

    color: Qt.rgba(0, 0, 0, 20 / 255)
    radius: 10
    implicitHeight: column.implicitHeight + 20

    KPlayerCommands { id: commands; player: bar.player }

    Column {
        id: column
        x: 14
        y: 10
        width: parent.width - 28
        spacing: 14

        VideoProgressBar {
            width: parent.width
            controller: bar.barState.controller
        }

        Item {
            width: parent.width
            height: Math.max(leftRow.height, rightRow.height)

            Row {
                id: leftRow
                spacing: 10
                IconButton {
                    id: previousButton
                    objectName: "previousEpisodeButton"
                    iconPath: BarIcons.previous
                    iconSize: 26
                    iconColor: "white"
                    accessibleName: qsTr("previous_episode")
                    tapAction: bar.barState.playPrevious
                }
                IconButton {
                    id: playButton
                    objectName: "playPauseButton"
                    iconPath: bar.player && bar.player.value.isPlaying ? BarIcons.pauseCircle : BarIcons.playCircle
                    iconSize: 26
                    iconColor: "white"
                    accessibleName: bar.player && bar.player.value.isPlaying ? qsTr("pause") : qsTr("actionPlay")
                    tapAction: commands.togglePlay
                }
                IconButton {
                    id: nextButton
                    objectName: "nextEpisodeButton"
                    iconPath: BarIcons.next
                    iconSize: 26
                    iconColor: "white"
                    accessibleName: qsTr("next_episode")
                    tapAction: bar.barState.playNext
                }
            }

            Row {
                id: rightRow
                anchors.right: parent.right
                spacing: 10
                SubtitleTrackButton {
                    id: subtitleButton
                    barState: bar.barState
                }
                // Position 5: the danmaku menu, given by the page.
                Loader {
                    objectName: "danmakuSlot"
                    active: bar.danmakuButton !== null
                    visible: active
                    sourceComponent: bar.danmakuButton
                }
                AudioTrackButton {
                    id: audioButton
                    barState: bar.barState
                }
                VolumeButton {
                    id: volumeButton
                    player: bar.player
                }
                PlaySourceButton {
                    id: playSourceButton
                    barState: bar.barState
                }
                IconButton {
                    id: episodeButton
                    objectName: "episodeListButton"
                    iconPath: BarIcons.episodes
                    iconSize: 26
                    iconColor: "white"
                    accessibleName: qsTr("episode_selection")
                    tapAction: () => bar.episodeDrawerRequested()
                }
                IconButton {
                    id: fullScreenButton
                    objectName: "fullScreenButton"
                    visible: !bar.tvMode
                    iconPath: bar.isFullScreen ? BarIcons.fullScreenExit : BarIcons.fullScreen
                    iconSize: 26
                    iconColor: "white"
                    accessibleName: bar.isFullScreen ? qsTr("exit_full_screen") : qsTr("full_screen")
                    tapAction: () => { if (bar.fullScreen) bar.fullScreen.toggleFullScreen() }
                }
            }
        }
    }
}
