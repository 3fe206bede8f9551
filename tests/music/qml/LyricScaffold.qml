import QtQuick
import QtQuick.Window
import Tavolen.Ui
import Tavolen.Music

// The two lyric panels as the music bar and the play page hold them: the strip under a song line
// and the wide panel on the right, on the play page's dark backdrop.
Window {
    id: root
    width: 900
    height: 640
    visible: true
    color: "#1d2330"

    required property MusicPlayerService service
    // Closing the play page takes the wide panel away.
    property bool showWide: true
    readonly property alias strip: strip
    readonly property Item wide: wideLoader.item
    readonly property alias wideHost: wideLoader

    SpatialNavigator { window: root }

    Rectangle {
        x: 20
        y: 20
        width: 300
        height: bar.height + 20
        radius: 8
        color: AppTheme.cardColor
        Column {
            id: bar
            x: 10
            y: 10
            width: 280
            Text {
                text: "Song"
                color: AppTheme.titleColor
                font.pixelSize: AppTheme.titleSmall
            }
            LyricPanel {
                id: strip
                objectName: "lyricStrip"
                service: root.service
                offeredWidth: 280
            }
        }
    }

    Loader {
        id: wideLoader
        x: 340
        y: 20
        width: 540
        height: 600
        active: root.showWide
        focus: true
        sourceComponent: WideLyricPanel {
            objectName: "wideLyricPanel"
            service: root.service
            focus: true
        }
    }
}
