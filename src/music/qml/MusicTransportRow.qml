import QtQuick
import Tavolen.Ui
import Tavolen.Music
import "qrc:/Tavolen/Player/qml/BarIcons.js" as BarIcons

// Previous, play or pause, next; `iconSize` and `playSize` set the icons (30 and 44 on the page).
FocusScope {
    id: row
    objectName: "musicTransportRow"

    property MusicPlayerState playerState: null
    property real iconSize: 30
    property real playSize: 44
    property color iconColor: "white"
    readonly property alias previousButton: previous
    readonly property alias playButton: play
    readonly property alias nextButton: next

    implicitWidth: buttons.implicitWidth
    implicitHeight: buttons.implicitHeight
    width: implicitWidth
    height: implicitHeight

    Row {
        id: buttons
        spacing: 20
        IconButton {
            id: previous
            objectName: "musicPreviousButton"
            anchors.verticalCenter: parent.verticalCenter
            radius: 10
            iconSize: row.iconSize
            iconColor: row.iconColor
            iconPath: BarIcons.previous
            accessibleName: qsTr("previous_song")
            tapAction: () => { if (row.playerState) row.playerState.playPrevious() }
        }
        IconButton {
            id: play
            objectName: "musicPlayButton"
            readonly property bool playing: row.playerState ? row.playerState.playing : false
            anchors.verticalCenter: parent.verticalCenter
            focus: true
            radius: 10
            iconSize: row.playSize
            iconColor: row.iconColor
            iconPath: playing ? BarIcons.pauseCircle : BarIcons.playCircle
            accessibleName: playing ? qsTr("pause") : qsTr("actionPlay")
            tapAction: () => { if (row.playerState) row.playerState.togglePlay() }
        }
        IconButton {
            id: next
            objectName: "musicNextButton"
            anchors.verticalCenter: parent.verticalCenter
            radius: 10
            iconSize: row.iconSize
            iconColor: row.iconColor
            iconPath: BarIcons.next
            accessibleName: qsTr("next_song")
            tapAction: () => { if (row.playerState) row.playerState.playNext() }
        }
    }
}
