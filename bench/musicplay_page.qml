import QtQuick
import QtQuick.Window
import Qt5Compat.GraphicalEffects
import Tavolen.Ui
import Tavolen.Music

// The music play page over the benchmark's controller, or (floor) only its blurred cover.
Window {
    id: root
    width: 1280
    height: 720
    visible: true
    color: "black"
    required property QtObject ctr
    required property bool floor

    Loader {
        anchors.fill: parent
        active: !root.floor
        sourceComponent: MusicPlayPage { controller: root.ctr }
    }
    Item {
        anchors.fill: parent
        visible: root.floor
        CoverImage {
            id: cover
            anchors.fill: parent
            visible: false
            placeholderAsset: "assets/images/bg_music_player.gif"
            decodeMultiplier: 1
        }
        GaussianBlur { anchors.fill: parent; source: cover; radius: 20; samples: 41; deviation: 10; cached: true }
        Rectangle { anchors.fill: parent; color: Qt.rgba(0, 0, 0, 60 / 255) }
    }
    // Frames never stop in either window.
    Rectangle {
        width: 1
        height: 1
        color: "black"
        RotationAnimation on rotation { from: 0; to: 360; duration: 1000; loops: Animation.Infinite }
    }
}
