import QtQuick
import QtQuick.Window
import Qt5Compat.GraphicalEffects
import Tavolen.Ui
import Tavolen.Music
import "qrc:/Tavolen/Ui/qml/Icons.js" as Icons

// "/music_play": the current song over a blurred copy of its cover, the turning record with its
// needle, the song's texts, the controls, the seek bar and the transport on the left, the lyrics
// on the right. The play list opens at the right edge. Back leaves; the music goes on.
AppPage {
    id: page
    objectName: "musicPlayPage"
    readonly property MusicPlayCtr ctr: controller
    readonly property MusicPlayerService service: ctr ? ctr.service : null
    // The space the system keeps at the top of the screen (none on the desktop).
    property real safeTop: 0
    readonly property alias playerState: playerState
    readonly property alias drawer: drawer
    readonly property alias panel: panel
    readonly property alias lyricPanel: lyrics
    readonly property alias backButton: backButton

    background: Rectangle { color: "black" }

    MusicPlayerState {
        id: playerState
        service: page.service
    }

    // Drawn once per cover: the blur is a cached texture, not redone on each frame of the disk.
    Item {
        id: backdrop
        objectName: "musicPlayBackdrop"
        anchors.fill: parent
        CoverImage {
            id: cover
            anchors.fill: parent
            visible: false
            source: playerState.cover
            placeholderAsset: "assets/images/bg_music_player.gif"
            decodeMultiplier: 1
        }
        GaussianBlur {
            objectName: "musicPlayBlur"
            anchors.fill: parent
            source: cover
            radius: 20
            samples: 41
            deviation: 10
            cached: true
        }
        Rectangle {
            anchors.fill: parent
            color: Qt.rgba(0, 0, 0, 60 / 255)
        }
    }

    Row {
        id: content
        x: 0
        y: page.safeTop
        width: page.width
        height: page.height - page.safeTop
        MusicPlayerPanel {
            id: panel
            width: content.width * 4 / 9
            height: content.height
            focus: true
            ctr: page.ctr
            playerState: playerState
            playListAction: () => drawer.openFrom(panel.controlRow.playListButton)
        }
        WideLyricPanel {
            id: lyrics
            width: content.width * 5 / 9
            height: content.height
            service: page.service
        }
    }

    IconButton {
        id: backButton
        objectName: "musicPlayBackButton"
        x: 20
        y: page.safeTop + 20
        radius: 10
        iconPath: Icons.chevronLeft
        iconSize: 30
        iconColor: "white"
        accessibleName: qsTr("back")
        tapAction: () => { if (Window.window && typeof Window.window.goBack === "function") Window.window.goBack() }
    }

    MusicPlayListDrawer {
        id: drawer
        service: page.service
    }
}
