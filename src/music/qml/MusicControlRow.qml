import QtQuick
import Tavolen.Ui
import Tavolen.Player
import Tavolen.Music
import "qrc:/Tavolen/Player/qml/BarIcons.js" as BarIcons
import "qrc:/Tavolen/Ui/qml/Icons.js" as Icons

// Add (drawn only), speed, volume, repeat mode, stop and the play list, 20, 20, 16, 20, 20 apart.
Row {
    id: row
    objectName: "musicControlRow"

    property MusicPlayerState playerState: null
    property var playListAction: null
    readonly property alias speedButton: speed
    readonly property alias volumeButton: volume
    readonly property alias repeatButton: repeat
    readonly property alias stopButton: stop
    readonly property alias playListButton: playList

    // It has no action: drawn as a button's face but kept out of the focus chain.
    Item {
        objectName: "musicAddIcon"
        width: 40
        height: 40
        anchors.verticalCenter: parent.verticalCenter
        PathIcon {
            anchors.centerIn: parent
            width: 28
            height: 28
            path: Icons.addBox
            color: "white"
        }
    }
    Item { width: 20; height: 1 }
    SpeedButton {
        id: speed
        anchors.verticalCenter: parent.verticalCenter
        iconSize: 26
        speed: row.playerState ? row.playerState.speed : 1
        minimumSpeed: row.playerState ? row.playerState.minSpeed : 0.1
        speedAction: (value) => { if (row.playerState) row.playerState.changeSpeed(value) }
    }
    Item { width: 20; height: 1 }
    VolumeButton {
        id: volume
        anchors.verticalCenter: parent.verticalCenter
        iconSize: 26
        player: row.playerState ? row.playerState.sharedPlayer : null
    }
    Item { width: 16; height: 1 }
    IconButton {
        id: repeat
        objectName: "musicRepeatButton"
        readonly property int repeatType: row.playerState ? row.playerState.repeatType : 1
        anchors.verticalCenter: parent.verticalCenter
        radius: 10
        iconSize: 28
        iconColor: "white"
        iconPath: repeatType === 3 ? BarIcons.shuffle : repeatType === 2 ? BarIcons.repeatOne : BarIcons.repeat
        accessibleName: qsTr("repeat_mode")
        tapAction: () => { if (row.playerState) row.playerState.switchRepeatType() }
    }
    Item { width: 20; height: 1 }
    IconButton {
        id: stop
        objectName: "musicStopButton"
        anchors.verticalCenter: parent.verticalCenter
        radius: 10
        iconSize: 28
        iconColor: "white"
        iconPath: BarIcons.stop
        accessibleName: qsTr("stop_play")
        tapAction: () => { if (row.playerState) row.playerState.stop() }
    }
    Item { width: 20; height: 1 }
    IconButton {
        id: playList
        objectName: "musicPlayListButton"
        anchors.verticalCenter: parent.verticalCenter
        radius: 10
        iconSize: 28
        iconColor: "white"
        iconPath: Icons.menuFourLines
        accessibleName: qsTr("playlist_title")
        tapAction: () => { if (row.playListAction) row.playListAction() }
    }
}
