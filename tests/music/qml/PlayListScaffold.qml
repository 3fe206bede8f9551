import QtQuick
import QtQuick.Window
import Tavolen.Ui
import Tavolen.Music

// A page with the button that opens the play list drawer, as the music tab has it.
Window {
    id: root
    width: 800
    height: 480
    visible: true
    color: AppTheme.pageBackground

    required property MusicPlayerService service
    readonly property alias drawer: drawer
    readonly property alias openButton: openButton

    SpatialNavigator { window: root }

    FocusButton {
        id: openButton
        objectName: "openPlayListButton"
        x: 20
        y: 20
        width: 160
        height: 40
        focus: true
        accessibleName: "playlist"
        tapAction: () => drawer.openFrom(openButton)
        Text {
            anchors.centerIn: parent
            text: "Playlist"
            color: AppTheme.bodyColor
        }
    }

    MusicPlayListDrawer {
        id: drawer
        service: root.service
    }
}
