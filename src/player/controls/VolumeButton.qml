import QtQuick
import QtQuick.Controls
import Tavolen.Ui
import Tavolen.Player
import "BarIcons.js" as BarIcons

// The volume button: a speaker that follows the player's volume, opening a popover with a
// vertical slider (up is louder) that sets it.
PopoverButton {
    id: button
    objectName: "volumeButton"

    property KPlayer player: null
    property real iconSize: 26
    // White when unset.
    property color iconColor: "white"
    readonly property real volume: player ? player.value.volume : 0

    accessibleName: qsTr("volume")
    backgroundColor: AppTheme.dialogBackground
    borderColor: AppTheme.dialogBackground

    KPlayerCommands { id: commands; player: button.player }

    RoundedBox {
        padding: 6
        PathIcon {
            objectName: "volumeIcon"
            width: button.iconSize
            height: button.iconSize
            path: button.volume === 0 ? BarIcons.volumeOff : (button.volume < 50 ? BarIcons.volumeDown : BarIcons.volumeUp)
            color: button.iconColor
        }
    }

    popoverContent: Component {
        Item {
            width: 30
            height: 120
            Slider {
                id: slider
                objectName: "volumeSlider"
                anchors.fill: parent
                orientation: Qt.Vertical
                from: 0
                to: 100
                stepSize: 1
                focusPolicy: Qt.StrongFocus
                padding: 6
                value: button.volume
                Accessible.name: qsTr("volume")
                onMoved: commands.setVolume(value)
                background: Item {
                    x: slider.leftPadding + (slider.availableWidth - width) / 2
                    y: slider.topPadding
                    width: 4
                    height: slider.availableHeight
                    Rectangle {
                        anchors.fill: parent
                        radius: 2
                        color: Qt.rgba(1, 1, 1, 100 / 255)
                    }
                    Rectangle {
                        anchors.bottom: parent.bottom
                        width: parent.width
                        height: (1 - slider.visualPosition) * parent.height
                        radius: 2
                        color: AppTheme.primary
                    }
                }
                handle: Rectangle {
                    x: slider.leftPadding + (slider.availableWidth - width) / 2
                    y: slider.topPadding + slider.visualPosition * (slider.availableHeight - height)
                    width: 14
                    height: 14
                    radius: 7
                    color: slider.activeFocus ? AppTheme.primary : "white"
                    border.width: slider.activeFocus ? 2 : 0
                    border.color: "white"
                }
                Component.onCompleted: Qt.callLater(slider.forceActiveFocus)
            }
        }
    }
}
