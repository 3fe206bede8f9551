import QtQuick
import Tavolen.Ui
import Tavolen.Player

// A seek bar over a KPlayer: the played part, the buffered part, a thumb, and the elapsed and
// total times at its ends. A tap or a drag seeks to the chosen position; with the keyboard focus,
// Left and Right seek 10 s back and forth (other arrows move the focus on).
Item {
    id: bar
    objectName: "playerSeekBar"

    property KPlayer player: null
    // The times shown; the player's unless the owner binds its own (a player shared by owners).
    property real durationMs: player ? Math.max(0, player.value.durationMs) : 0
    property real playerPositionMs: player ? Math.max(0, player.value.positionMs) : 0
    property real bufferedMs: player ? Math.max(0, player.value.bufferedMs) : 0
    readonly property real positionMs: dragging ? dragMs : playerPositionMs
    // Called with the chosen position (ms) in place of seeking the player itself, when set.
    property var seekAction: null
    property color textColor: "white"
    property real barHeight: 6
    property real thumbRadius: 6
    // A soft halo of this radius around the thumb (none at 0).
    property real glowRadius: 0
    property color baseColor: Qt.rgba(1, 1, 1, 0.3)
    property color bufferedColor: Qt.rgba(1, 1, 1, 0.55)
    property bool dragging: false
    property real dragMs: 0
    readonly property alias elapsedLabel: elapsed
    readonly property alias totalLabel: total
    // What the bar shows of the times: the whole seconds written and the device pixels the
    // played and buffered parts reach. A position update that leaves them as they are changes
    // nothing on screen, and the parts bound to them are neither evaluated nor drawn again.
    readonly property int elapsedSeconds: Math.floor(Math.max(0, positionMs) / 1000)
    readonly property real playedWidth: pixelsAt(positionMs)
    readonly property real bufferedWidth: pixelsAt(bufferedMs)

    function timeText(ms) {
        const s = Math.floor(Math.max(0, ms) / 1000)
        const h = Math.floor(s / 3600)
        const m = Math.floor((s % 3600) / 60)
        const sec = s % 60
        const two = (n) => (n < 10 ? "0" : "") + n
        return h > 0 ? h + ":" + two(m) + ":" + two(sec) : two(m) + ":" + two(sec)
    }
    function fraction(ms) { return durationMs > 0 ? Math.min(1, Math.max(0, ms / durationMs)) : 0 }
    function pixelsAt(ms) {
        const ratio = AppTheme.devicePixelRatio > 0 ? AppTheme.devicePixelRatio : 1
        return Math.round(track.width * fraction(ms) * ratio) / ratio
    }
    function msAt(x) { return durationMs * Math.min(1, Math.max(0, x / track.width)) }

    implicitHeight: Math.max(elapsed.implicitHeight, 12)
    activeFocusOnTab: durationMs > 0
    Accessible.role: Accessible.Slider
    Accessible.name: qsTr("playback_position")
    Accessible.focusable: true

    // Steps `deltaMs` within the media, as the player's seek keys do.
    function stepBy(deltaMs) {
        if (durationMs <= 0)
            return
        seekTo(Math.min(durationMs, Math.max(0, positionMs + deltaMs)))
    }
    function seekTo(ms) {
        if (seekAction)
            seekAction(ms)
        else
            commands.seekTo(ms)
    }

    Keys.onPressed: (event) => {
        if (bar.durationMs <= 0 || event.modifiers !== Qt.NoModifier)
            return
        if (event.key === Qt.Key_Left || event.key === Qt.Key_Right) {
            event.accepted = true
            bar.stepBy(event.key === Qt.Key_Left ? -10000 : 10000)
        }
    }

    KPlayerCommands { id: commands; player: bar.player }

    Text {
        id: elapsed
        objectName: "elapsedTime"
        anchors.verticalCenter: parent.verticalCenter
        text: bar.timeText(bar.elapsedSeconds * 1000)
        textFormat: Text.PlainText
        color: bar.textColor
        font.pixelSize: AppTheme.bodyMedium
    }
    Item {
        id: track
        anchors.left: elapsed.right
        anchors.right: total.left
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        height: 12
        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width
            height: bar.barHeight
            radius: bar.barHeight / 2
            color: bar.baseColor
        }
        Rectangle {
            objectName: "bufferedPart"
            anchors.verticalCenter: parent.verticalCenter
            width: bar.bufferedWidth
            height: bar.barHeight
            radius: bar.barHeight / 2
            color: bar.bufferedColor
        }
        Rectangle {
            objectName: "playedPart"
            anchors.verticalCenter: parent.verticalCenter
            width: bar.playedWidth
            height: bar.barHeight
            radius: bar.barHeight / 2
            color: AppTheme.primary
        }
        Rectangle {
            objectName: "seekThumbGlow"
            visible: bar.glowRadius > 0
            x: bar.playedWidth - bar.glowRadius
            anchors.verticalCenter: parent.verticalCenter
            width: 2 * bar.glowRadius
            height: 2 * bar.glowRadius
            radius: bar.glowRadius
            color: Qt.rgba(1, 1, 1, 0.3)
        }
        Rectangle {
            objectName: "seekThumb"
            x: bar.playedWidth - bar.thumbRadius
            anchors.verticalCenter: parent.verticalCenter
            width: 2 * bar.thumbRadius
            height: 2 * bar.thumbRadius
            radius: bar.thumbRadius
            color: "white"
        }
        MouseArea {
            anchors.fill: parent
            anchors.topMargin: -8
            anchors.bottomMargin: -8
            enabled: bar.durationMs > 0
            cursorShape: Qt.PointingHandCursor
            onPressed: (mouse) => {
                bar.dragMs = bar.msAt(mouse.x)
                bar.dragging = true
            }
            onPositionChanged: (mouse) => { if (bar.dragging) bar.dragMs = bar.msAt(mouse.x) }
            onReleased: (mouse) => {
                bar.dragMs = bar.msAt(mouse.x)
                bar.seekTo(bar.dragMs)
                bar.dragging = false
            }
            onCanceled: bar.dragging = false
        }
    }
    // The focus ring, around the whole bar.
    Rectangle {
        objectName: "seekBarFocusRing"
        anchors.fill: parent
        anchors.margins: -4
        radius: 8
        color: "transparent"
        border.width: 2
        border.color: AppTheme.primary
        visible: bar.activeFocus
    }
    Text {
        id: total
        objectName: "totalTime"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        text: bar.timeText(bar.durationMs)
        textFormat: Text.PlainText
        color: bar.textColor
        font.pixelSize: AppTheme.bodyMedium
    }
}
