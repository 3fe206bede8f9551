import QtQuick
import Tavolen.Ui
import Tavolen.Audiobook
import "qrc:/Tavolen/Player/qml/BarIcons.js" as BarIcons

// Previous chapter, play or pause, next chapter; always enabled.
Row {
    id: controls
    objectName: "audiobookMiniControls"

    property AudiobookPlayerService service: null
    readonly property alias previousButton: previous
    readonly property alias playButton: play
    readonly property alias nextButton: next

    spacing: 20

    IconButton {
        id: previous
        objectName: "miniPreviousButton"
        anchors.verticalCenter: parent.verticalCenter
        accessibleName: qsTr("previous_chapter")
        iconPath: BarIcons.previous
        iconSize: 26
        tapAction: function () { if (controls.service) controls.service.playPreviousChapter() }
    }
    IconButton {
        id: play
        objectName: "miniPlayButton"
        readonly property bool playing: controls.service ? controls.service.playing : false
        anchors.verticalCenter: parent.verticalCenter
        accessibleName: playing ? qsTr("pause") : qsTr("actionPlay")
        iconPath: playing ? BarIcons.pauseCircle : BarIcons.playCircle
        iconSize: 34
        tapAction: function () { if (controls.service) controls.service.togglePlayback() }
    }
    IconButton {
        id: next
        objectName: "miniNextButton"
        anchors.verticalCenter: parent.verticalCenter
        accessibleName: qsTr("next_chapter")
        iconPath: BarIcons.next
        iconSize: 26
        tapAction: function () { if (controls.service) controls.service.playNextChapter() }
    }
}
