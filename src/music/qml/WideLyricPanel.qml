import QtQuick
import Tavolen.Ui
import Tavolen.Music

// The play page's lyric area: the whole lyrics scrolling with the song, the current line kept in
// place. Dragging (or Up and Down with the focus here) chooses a line; its play button plays the
// song from there. Without lyrics it says so.
FocusScope {
    id: root

    required property MusicPlayerService service
    readonly property alias panelState: panelState
    readonly property alias view: view
    readonly property alias indicator: indicator
    readonly property alias chosenBackground: chosenBackground
    readonly property alias lyricStyle: fullStyle

    WideLyricPanelState {
        id: panelState
        service: root.service
    }

    LyricStyle {
        id: fullStyle
        otherFont: Qt.font({ family: AppTheme.font.family, pixelSize: 14 })
        otherColor: Qt.rgba(1, 1, 1, 0xB3 / 255)
        currentFont: Qt.font({ family: AppTheme.font.family, pixelSize: 26 })
        currentColor: "white"
        translationFont: Qt.font({ family: AppTheme.font.family, pixelSize: 12 })
        translationColor: Qt.rgba(1, 1, 1, 0xB3 / 255)
        translationGap: 10
        centred: true
        paddingLeft: 20
        paddingTop: 500
        paddingRight: 20
        paddingBottom: 20
        lineGap: 26
        anchor: 0.48
        selectionAnchor: 0.48
        onlyCurrent: false
        touch: true
        highlightFrom: AppTheme.primary
        highlightTo: AppTheme.primary
        softEdge: 0
        fade: 80
        scrollImmediate: false
        snapDelayMs: 320
        returnDelayMs: 3000
        lineSwitch: true
        chosenColor: "white"
    }

    Text {
        objectName: "noLyricsText"
        anchors.centerIn: parent
        visible: !panelState.hasLyrics
        text: qsTr("no_lyrics")
        textFormat: Text.PlainText
        color: "white"
        font.family: AppTheme.font.family
        font.pixelSize: 18
    }

    Item {
        id: stack
        anchors.fill: parent
        anchors.topMargin: 40
        anchors.bottomMargin: 40
        clip: true
        visible: panelState.hasLyrics

        LyricChosenBackground {
            id: chosenBackground
            controller: panelState.controller
            lyricStyle: fullStyle
            color: Qt.rgba(1, 1, 1, 0x3D / 255)
            radius: 10
        }

        LyricView {
            id: view
            objectName: "wideLyricView"
            anchors.fill: parent
            controller: panelState.controller
            lyricStyle: fullStyle
            focus: true
            activeFocusOnTab: true
            layer.enabled: fullStyle.fade > 0
            layer.effect: ShaderEffect {
                property real fade: view.height > 0 ? fullStyle.fade / view.height : 0
                fragmentShader: "qrc:/Tavolen/Music/shaders/lyricfade.frag.qsb"
            }
            Keys.onUpPressed: view.chooseStep(-1)
            Keys.onDownPressed: view.chooseStep(1)
            Keys.onReturnPressed: event => {
                if (panelState.controller.choosing)
                    indicator.playButton.tapAction()
                else
                    event.accepted = false
            }
            Keys.onEscapePressed: event => {
                if (panelState.controller.choosing)
                    panelState.controller.endChoosing()
                else
                    event.accepted = false
            }
            Keys.onRightPressed: event => {
                if (panelState.controller.choosing)
                    indicator.playButton.forceActiveFocus()
                else
                    event.accepted = false
            }
        }

        // The focus ring of the lyrics area, outside the view's edge fade.
        Rectangle {
            anchors.fill: view
            color: "transparent"
            radius: 10
            border.width: 2
            border.color: AppTheme.focusContrast
            visible: view.activeFocus
        }

        LyricSelectionIndicator {
            id: indicator
            controller: panelState.controller
            playAction: ms => panelState.playFromLine(ms)
            x: 12
            width: parent.width - 24
            y: fullStyle.selectionAnchor * parent.height - height / 2
            Keys.onLeftPressed: view.forceActiveFocus()
            Keys.onEscapePressed: {
                panelState.controller.endChoosing()
                view.forceActiveFocus()
            }
        }
    }
}
