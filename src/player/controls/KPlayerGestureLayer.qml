import QtQuick
import Tavolen.Ui
import Tavolen.Player

// The gesture layer of the player controls: the gesture area holding the page's bars (built only
// while the controls show and the lock is off, fresh each time), the lock button, the level
// indicator and the speed badge. Gestures, keys and timers live in KPlayerGestureLayerState.
Item {
    id: layer

    property KPlayer player: null
    property Component topBar: null
    property Component centerControl: null
    property Component bottomBar: null
    property var keyHook: null
    property FullScreenManager fullScreen: null
    property ScreenBrightnessService brightness: null
    readonly property KPlayerGestureLayerState gestures: area

    KPlayerGestureLayerState {
        id: area
        objectName: "playerGestureLayer"
        anchors.fill: parent
        player: layer.player
        fullScreen: layer.fullScreen
        brightness: layer.brightness
        keyHook: layer.keyHook
        // The bottom bar may name the control the arrows reach first (its play button).
        focusEntry: bottomSlot.item && bottomSlot.item.focusEntry !== undefined ? bottomSlot.item.focusEntry : null
        readonly property bool barsShown: controlsVisible && !locked

        Loader {
            objectName: "playerTopBarSlot"
            anchors.top: parent.top
            anchors.left: parent.left
            anchors.right: parent.right
            active: area.barsShown && layer.topBar !== null
            sourceComponent: layer.topBar
        }
        Loader {
            objectName: "playerCenterSlot"
            anchors.centerIn: parent
            active: area.barsShown && layer.centerControl !== null
            sourceComponent: layer.centerControl
        }
        Loader {
            id: bottomSlot
            objectName: "playerBottomBarSlot"
            anchors.bottom: parent.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            active: area.barsShown && layer.bottomBar !== null
            sourceComponent: layer.bottomBar
        }

        FocusButton {
            id: lockButton
            objectName: "playerLockButton"
            visible: area.controlsVisible
            anchors.left: parent.left
            anchors.leftMargin: 24
            anchors.verticalCenter: parent.verticalCenter
            width: 40
            height: 40
            radius: 20
            accessibleName: area.locked ? qsTr("player_unlock") : qsTr("player_lock")
            tapAction: function () { area.toggleLock() }
            Rectangle {
                anchors.fill: parent
                radius: width / 2
                color: Qt.rgba(0, 0, 0, 100 / 255)
                PathIcon {
                    anchors.centerIn: parent
                    width: 24
                    height: 24
                    path: area.locked ? Icons.lock : Icons.lockOpen
                    color: "white"
                }
            }
        }
    }

    // The level of the last volume or brightness step, for 2 s.
    Rectangle {
        id: indicator
        objectName: "playerLevelIndicator"
        readonly property bool isVolume: area.indicatorType === KPlayerGestureType.Volume
        readonly property real value: area.indicatorValue
        visible: area.indicatorType !== KPlayerGestureType.None
        anchors.centerIn: parent
        width: 200
        height: levelRow.implicitHeight + 16
        radius: 20
        color: Qt.rgba(0, 0, 0, 180 / 255)
        Accessible.role: Accessible.Indicator
        Accessible.name: (isVolume ? qsTr("volume") : qsTr("brightness")) + " " + levelText.text

        Row {
            id: levelRow
            anchors.fill: parent
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            anchors.topMargin: 8
            anchors.bottomMargin: 8
            spacing: 8
            PathIcon {
                anchors.verticalCenter: parent.verticalCenter
                width: 20
                height: 20
                color: "white"
                path: !indicator.isVolume ? Icons.brightness
                      : indicator.value <= 0 ? Icons.volumeOff
                      : indicator.value < 50 ? Icons.volumeDown : Icons.volumeUp
            }
            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: levelRow.width - 20 - levelText.width - 2 * levelRow.spacing
                height: 4
                radius: 2
                color: Qt.rgba(1, 1, 1, 60 / 255)
                Rectangle {
                    width: parent.width * Math.max(0, Math.min(1, indicator.value / 100))
                    height: parent.height
                    radius: 2
                    color: "white"
                }
            }
            Text {
                id: levelText
                objectName: "playerLevelText"
                anchors.verticalCenter: parent.verticalCenter
                text: Math.round(indicator.value) + "%"
                color: "white"
                font.pixelSize: 13
            }
        }
    }

    // Where the video stands, for 2 s after a seek by key while the bars are hidden.
    Rectangle {
        objectName: "playerPositionIndicator"
        visible: area.positionIndicatorVisible && !area.controlsVisible
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 40
        width: Math.min(parent.width - 40, 640)
        height: positionBar.implicitHeight + 20
        radius: 20
        color: Qt.rgba(0, 0, 0, 180 / 255)
        PlayerSeekBar {
            id: positionBar
            anchors.fill: parent
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            anchors.topMargin: 10
            anchors.bottomMargin: 10
            player: layer.player
            activeFocusOnTab: false
        }
    }

    // The speed while it is not 1.0 and the controls show.
    Rectangle {
        objectName: "playerSpeedBadge"
        visible: area.controlsVisible && area.speed !== 1.0
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: parent.top
        anchors.topMargin: 100
        width: 100
        height: speedRow.implicitHeight + 12
        radius: 20
        color: Qt.rgba(0, 0, 0, 180 / 255)
        Row {
            id: speedRow
            anchors.centerIn: parent
            spacing: 4
            PathIcon {
                anchors.verticalCenter: parent.verticalCenter
                width: 16
                height: 16
                path: Icons.fastForward
                color: "white"
            }
            Text {
                objectName: "playerSpeedText"
                anchors.verticalCenter: parent.verticalCenter
                // 1.5x, 3.0x, 1.25x
                text: (Number.isInteger(area.speed) ? area.speed.toFixed(1) : String(area.speed)) + "x"
                color: "white"
                font.pixelSize: 14
            }
        }
    }
}
