import QtQuick
import Tavolen.Ui
import Tavolen.Music

// The music bar's one-line lyric strip: the current line of the playing song, 20 px high; no
// room at all when the song has no lyrics. It takes no touch.
Item {
    id: root

    required property MusicPlayerService service
    // The width the strip takes when it shows lyrics.
    property real offeredWidth: parent ? parent.width : 0
    readonly property alias panelState: panelState
    readonly property alias view: view
    readonly property alias lyricStyle: oneLine

    width: panelState.hasLyrics ? offeredWidth : 0
    height: panelState.hasLyrics ? 20 : 0
    visible: panelState.hasLyrics

    LyricPanelState {
        id: panelState
        service: root.service
    }

    LyricStyle {
        id: oneLine
        otherFont: Qt.font({ family: AppTheme.font.family, pixelSize: AppTheme.bodyMedium })
        otherColor: AppTheme.bodyColor
        currentFont: Qt.font({ family: AppTheme.font.family, pixelSize: AppTheme.bodyMedium })
        currentColor: AppTheme.bodyColor
        translationFont: Qt.font({ family: AppTheme.font.family, pixelSize: AppTheme.bodyMedium })
        translationColor: AppTheme.bodyColor
        translationGap: 10
        centred: false
        lineGap: 0
        anchor: 0.5
        onlyCurrent: true
        touch: false
        highlightFrom: AppTheme.primary
        highlightTo: AppTheme.primary
        softEdge: 40
        fade: 0
        scrollImmediate: true
        lineSwitch: false
    }

    LyricView {
        id: view
        anchors.fill: parent
        controller: panelState.controller
        lyricStyle: oneLine
    }
}
