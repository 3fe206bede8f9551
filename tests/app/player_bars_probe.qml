import QtQuick
import Tavolen.Ui
import Tavolen.Player

// The player's bars over the video page as the controls overlay lays them out, with a plain
// stand-in for the episode drawer (Escape closes it).
Item {
    id: probe
    objectName: "playerBarsProbe"
    anchors.fill: parent

    property QtObject controller: null
    property bool episodesShown: false
    property int settingOpened: 0
    readonly property alias topBar: topBar
    readonly property alias bottomBar: bottomBar
    readonly property alias episodePanel: episodePanel

    VideoPlayBarState { id: probeState; controller: probe.controller }

    PlayerTopBar {
        id: topBar
        anchors.top: parent.top
        width: parent.width
        controller: probe.controller
        onSettingDrawerRequested: probe.settingOpened += 1
    }
    PlayerCenterPlayButton {
        anchors.fill: parent
        controller: probe.controller
    }
    Column {
        anchors.bottom: parent.bottom
        width: parent.width
        PlayerBottomExtraRow { controller: probe.controller }
        PlayerBottomBar {
            id: bottomBar
            width: parent.width
            controller: probe.controller
            onEpisodeDrawerRequested: {
                probe.episodesShown = true
                Qt.callLater(() => {
                    const select = episodePanel.sourcePanel(probeState.sourceIndex)
                    if (select)
                        select.orderButton.forceActiveFocus()
                })
            }
        }
    }

    Rectangle {
        id: drawer
        visible: probe.episodesShown
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.3)
        Keys.onEscapePressed: (event) => {
            event.accepted = true
            probe.episodesShown = false
            bottomBar.episodeButton.forceActiveFocus()
        }
        EpisodeListPanel {
            id: episodePanel
            height: parent.height
            sources: probeState.sources
            selectedSourceIndex: probeState.sourceIndex
            selectedEpisodeIndex: probeState.episodeIndex
            onEpisodeChosen: (sourceIndex, episodeIndex) => {
                probe.episodesShown = false
                probeState.playEpisode(sourceIndex, episodeIndex)
            }
        }
    }
}
