import QtQuick
import Tavolen.Ui
import "BarIcons.js" as BarIcons
import "qrc:/Tavolen/Ui/qml/Icons.js" as Icons

// The playback-speed button: a gauge that opens a popover with plus, the speed ("x1.0") and
// minus. Each press steps the speed by 0.1 within 0.1..5 (one decimal) and hands it to `speedAction`
// at once; the popover stays open. The shown speed follows `speed` whenever the owner changes it.
PopoverButton {
    id: button
    objectName: "speedButton"

    property real iconSize: 26
    // White when unset.
    property color iconColor: "white"
    // The speed to show; the owner binds it to the player's or the saved speed.
    property real speed: 1
    // The speed the popover shows and steps from.
    property real currentSpeed: speed
    // The lowest speed minus reaches (mpv refuses speeds under 0.01).
    property real minimumSpeed: 0.1
    // Called with the new speed after each step.
    property var speedAction: null

    onSpeedChanged: currentSpeed = speed

    // `delta` added, kept within minimumSpeed..5 and rounded to one decimal.
    function step(delta) {
        const next = Math.min(5.0, Math.max(minimumSpeed, currentSpeed + delta))
        currentSpeed = Number(next.toFixed(1))
        if (speedAction)
            speedAction(currentSpeed)
    }

    accessibleName: qsTr("speed_play")
    backgroundColor: AppTheme.dialogBackground
    borderColor: AppTheme.dialogBackground

    RoundedBox {
        padding: 6
        PathIcon {
            objectName: "speedIcon"
            width: button.iconSize
            height: button.iconSize
            path: BarIcons.speed
            color: button.iconColor
        }
    }

    popoverContent: Component {
        Column {
            leftPadding: 20
            rightPadding: 20
            IconButton {
                id: plus
                objectName: "speedPlus"
                anchors.horizontalCenter: parent.horizontalCenter
                accessibleName: qsTr("speed_play") + " +"
                iconPath: Icons.addBox
                tapAction: () => button.step(0.1)
                Component.onCompleted: Qt.callLater(plus.forceActiveFocus)
            }
            Text {
                objectName: "speedText"
                anchors.horizontalCenter: parent.horizontalCenter
                topPadding: 10
                bottomPadding: 10
                text: "x" + button.currentSpeed.toFixed(1)
                textFormat: Text.PlainText
                color: AppTheme.titleColor
                font.pixelSize: AppTheme.bodyMedium
            }
            IconButton {
                objectName: "speedMinus"
                anchors.horizontalCenter: parent.horizontalCenter
                accessibleName: qsTr("speed_play") + " -"
                iconPath: BarIcons.minusBox
                tapAction: () => button.step(-0.1)
            }
        }
    }
}
