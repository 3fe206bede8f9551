import QtQuick
import Tavolen.Ui
import Tavolen.Player

// The bottom bar over its bar state, as the page shows it; the state's controller has no player
// (or there is none).
Rectangle {
    id: root
    width: 1000
    height: 200
    color: "#202020"
    readonly property alias bar: bar
    property VideoPlayCtr controller: null
    property int episodeDrawerOpened: 0

    VideoPlayBarState {
        id: probeState
        controller: root.controller
    }

    PlayerBottomBar {
        id: bar
        barState: probeState
        anchors.bottom: parent.bottom
        width: parent.width
        onEpisodeDrawerRequested: root.episodeDrawerOpened += 1
    }
}
