import QtQuick
import Tavolen.Ui
import Tavolen.Player

// The danmaku episode dialog alone, over the titles and the current row the test gives.
Rectangle {
    id: root
    width: 400
    height: 420
    color: "#202020"
    property var episodes: []
    property int currentIndex: 0
    readonly property alias dialog: dialog

    DanmakuEpisodeDialog {
        id: dialog
        episodes: root.episodes
        currentIndex: root.currentIndex
    }
}
