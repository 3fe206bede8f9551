import QtQuick
import Tavolen.Ui
import Tavolen.Player
import Tavolen.Audiobook
import "qrc:/Tavolen/Ui/qml/Icons.js" as Icons

// The plus (drawn, without an action), the speed and the volume.
Row {
    id: extras
    objectName: "audiobookMiniExtraControls"

    property AudiobookPlayerService service: null
    readonly property alias speedButton: speed
    readonly property alias volumeButton: volume

    spacing: 14

    // No action yet: it takes no focus and does nothing.
    PathIcon {
        objectName: "miniPlusIcon"
        anchors.verticalCenter: parent.verticalCenter
        width: 24
        height: 24
        path: Icons.addBox
        color: AppTheme.iconColor
    }
    SpeedButton {
        id: speed
        anchors.verticalCenter: parent.verticalCenter
        iconSize: 24
        iconColor: AppTheme.iconColor
        speed: extras.service ? extras.service.speed : 1
        minimumSpeed: extras.service ? extras.service.minSpeed : 0
        speedAction: function (value) { if (extras.service) extras.service.changeSpeed(value) }
    }
    VolumeButton {
        id: volume
        anchors.verticalCenter: parent.verticalCenter
        iconSize: 24
        iconColor: AppTheme.iconColor
        player: extras.service ? extras.service.sharedPlayer : null
    }
}
