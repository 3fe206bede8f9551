import QtQuick
import Tavolen.Ui
import Tavolen.Player

// The episode drawer's panel on a black page, with the choices it reports.
Rectangle {
    id: root
    width: 1000
    height: 600
    color: "#202020"

    property var sources: []
    property int selectedSourceIndex: 0
    property int selectedEpisodeIndex: 0
    property var chosen: []
    readonly property alias panel: panel

    SpatialNavigator { window: root.Window.window }

    EpisodeListPanel {
        id: panel
        height: parent.height
        screenWidth: root.width
        sources: root.sources
        selectedSourceIndex: root.selectedSourceIndex
        selectedEpisodeIndex: root.selectedEpisodeIndex
        onEpisodeChosen: (sourceIndex, episodeIndex) => { root.chosen = root.chosen.concat([[sourceIndex, episodeIndex]]) }
    }
}
