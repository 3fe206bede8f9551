import QtQuick
import Tavolen.Ui
import Tavolen.Player

// The bottom bar over a bar state without a controller, as the page shows it.
Rectangle {
    id: root
    width: 1000
    height: 200
    color: "#202020"
    readonly property alias bar: bar
    property int episodeDrawerOpened: 0

    VideoPlayBarState { id: probeState }

    PlayerBottomBar {
        id: bar
        barState: probeState
        anchors.bottom: parent.bottom
        width: parent.width
        onEpisodeDrawerRequested: root.episodeDrawerOpened += 1
    }
}
