import QtQuick
import QtQuick.Window
import Tavolen.Ui
import Tavolen.Music

// The wide lyric panel (and the music bar's strip) as the play page holds them. A 1 px item
// turns all the time, so that frames come at the display's pace whatever the lyrics do.
Window {
    id: root
    width: 900
    height: 640
    visible: true
    color: "#1d2330"
    required property MusicPlayerService service
    readonly property alias wide: wide
    readonly property alias strip: strip

    LyricPanel {
        id: strip
        x: 20
        y: 20
        service: root.service
        offeredWidth: 280
    }
    WideLyricPanel {
        id: wide
        x: 340
        y: 20
        width: 540
        height: 600
        service: root.service
    }
    Rectangle {
        width: 1
        height: 1
        color: "#1d2330"
        RotationAnimation on rotation { from: 0; to: 360; duration: 1000; loops: Animation.Infinite }
    }
}
