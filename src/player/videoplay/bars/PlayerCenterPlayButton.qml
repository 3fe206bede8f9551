import QtQuick
import Tavolen.Ui
import Tavolen.Player
import "BarIcons.js" as BarIcons

// The big play/pause button, 30 above the middle of the area it fills; shown only while the
// page is playing (state MAIN) and the player is not buffering.
Item {
    id: root
    objectName: "playerCenterPlay"

    property VideoPlayCtr controller: null
    readonly property KPlayer player: controller ? controller.player : null
    readonly property bool shown: !!controller && !!player && controller.pageState.status === 3
                                  && !player.value.isBuffering
    readonly property alias button: button

    KPlayerCommands { id: commands; player: root.player }

    IconButton {
        id: button
        objectName: "centerPlayButton"
        visible: root.shown
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.verticalCenter: parent.verticalCenter
        anchors.verticalCenterOffset: -30
        radius: 40
        iconSize: 50
        iconColor: "white"
        iconPath: root.player && root.player.value.isPlaying ? BarIcons.pauseCircle : BarIcons.playCircle
        accessibleName: root.player && root.player.value.isPlaying ? qsTr("pause") : qsTr("actionPlay")
        tapAction: commands.togglePlay
    }
}
