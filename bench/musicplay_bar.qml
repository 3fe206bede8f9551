import QtQuick
import QtQuick.Window
import Tavolen.Ui
import Tavolen.Music

// The music tab's bottom bar over the benchmark's music player, or (floor) the same page without it.
Window {
    id: root
    width: 1280
    height: 720
    visible: true
    color: AppTheme.pageBackground
    required property MusicPlayerService service
    required property bool floor

    Loader {
        x: 10
        y: root.height - 100
        width: root.width - 20
        active: !root.floor
        sourceComponent: MusicMiniPlayer { service: root.service }
    }
    Rectangle {
        width: 1
        height: 1
        color: AppTheme.pageBackground
        RotationAnimation on rotation { from: 0; to: 360; duration: 1000; loops: Animation.Infinite }
    }
}
