import QtQuick
import Tavolen.Ui
import Tavolen.Player

// The bottom bar as the page shows it, on a controller without a player (or none).
Rectangle {
    id: root
    width: 1000
    height: 200
    color: "#202020"
    readonly property alias bar: bar
    property VideoPlayCtr controller: null
    property int episodeDrawerOpened: 0

    PlayerBottomBar {
        id: bar
        controller: root.controller
        anchors.bottom: parent.bottom
        width: parent.width
        onEpisodeDrawerRequested: root.episodeDrawerOpened += 1
    }
}
