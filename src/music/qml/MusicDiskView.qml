import QtQuick
import Tavolen.Ui
import Tavolen.Music

// The record turning with the music and the needle resting on it while it plays.
Item {
    id: view
    objectName: "musicDiskView"

    property MusicPlayCtr ctr: null
    property string cover
    property real side: 0
    readonly property bool turning: ctr ? ctr.diskRunning : false
    readonly property real needleValue: ctr ? ctr.needleValue : 0
    readonly property alias needle: needle
    readonly property alias disk: disk

    width: side
    height: side

    // The disk turns with the controller's turn, on the same clock: it starts from the
    // controller's angle and holds where it is when the turn stops. An animation of the disk's
    // own writes the angle on each frame without a binding to evaluate.
    function syncTurn() {
        if (turning) {
            const from = ctr.diskValue * 360
            turn.from = from
            turn.to = from + 360
            turn.restart()
        } else {
            turn.stop()
        }
    }
    onTurningChanged: syncTurn()
    Component.onCompleted: syncTurn()

    RotationAnimation {
        id: turn
        target: disk
        property: "rotation"
        direction: RotationAnimation.Numerical
        duration: view.ctr ? view.ctr.diskTurnMs : 6000
        loops: Animation.Infinite
    }

    Item {
        id: disk
        objectName: "musicDisk"
        anchors.horizontalCenter: parent.horizontalCenter
        width: 0.8 * view.side
        height: width
        CoverImage {
            anchors.centerIn: parent
            width: 0.54 * view.side
            height: width
            radius: width / 2
            source: view.cover
            accessibleName: qsTr("cover_image")
        }
        Image {
            anchors.fill: parent
            source: "qrc:/assets/images/ic_music_play_disk2.png"
            sourceSize: Qt.size(Math.ceil(width * AppTheme.devicePixelRatio), Math.ceil(height * AppTheme.devicePixelRatio))
            smooth: true
        }
    }
    Image {
        id: needle
        objectName: "musicNeedle"
        x: (view.side - width) / 2
        y: 0.14 * view.side
        width: 0.5 * view.side
        height: 0.3 * view.side
        source: "qrc:/assets/images/ic_music_play_disk1.png"
        sourceSize: Qt.size(Math.ceil(width * AppTheme.devicePixelRatio), Math.ceil(height * AppTheme.devicePixelRatio))
        smooth: true
        transform: Rotation {
            origin.x: 0
            origin.y: 0
            angle: -0.45 * (1 - view.needleValue) * 180 / Math.PI
        }
    }
}
