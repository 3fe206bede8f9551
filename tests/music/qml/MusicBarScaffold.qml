import QtQuick
import QtQuick.Window
import Tavolen.Ui
import Tavolen.Music

// The music tab's bottom bar over a page with the play list drawer, as the tab hosts it.
Window {
    id: root
    width: 1100
    height: 300
    visible: true
    color: AppTheme.pageBackground

    required property MusicPlayerService service
    readonly property alias drawer: drawer
    readonly property alias bar: bar

    SpatialNavigator { window: root }

    MusicMiniPlayer {
        id: bar
        x: 10
        y: root.height - height - 10
        width: root.width - 20
        service: root.service
        drawer: drawer
    }

    MusicPlayListDrawer {
        id: drawer
        service: root.service
    }
}
