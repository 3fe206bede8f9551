import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Window
import Tavolen.Ui
import Tavolen.Player

// The video player page: the picture, and until the player knows the duration the episode's
// cover with a loading indicator and the state's text. Playback starts 500 ms after the first
// frame; Back is refused while the controls are locked.
AppPage {
    id: page
    objectName: "videoPlayPage"
    focus: true
    readonly property var ctr: controller
    // The controls overlay's state, held weakly by the controller; none until the overlay exists.
    readonly property QtObject overlayState: ctr ? ctr.overlayState : null
    leaveAllowed: !(overlayState && overlayState.isLocked === true)
    readonly property int status: ctr ? ctr.pageState.status : 0
    // PageState: LOADING 0, EMPTY 1, ERROR 2, MAIN 3.
    readonly property bool showsPicture: status === 3
    property bool started: false

    background: Rectangle { color: "black" }

    function win() { return page.Window.window }

    KPlayerView {
        id: view
        objectName: "playerView"
        anchors.fill: parent
        player: page.ctr ? page.ctr.player : null
    }

    Item {
        id: loadingLayer
        objectName: "playerLoading"
        anchors.fill: parent
        visible: !page.showsPicture

        CoverImage {
            anchors.fill: parent
            source: page.ctr ? page.ctr.cover : ""
            fillMode: Image.PreserveAspectCrop
            accessibleName: page.ctr ? page.ctr.title : ""
        }
        Rectangle {
            anchors.fill: parent
            color: Qt.rgba(0, 0, 0, 0.6)
        }
        Column {
            anchors.centerIn: parent
            spacing: 12
            BusyIndicator {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 60
                height: 60
                running: page.status === 0
                visible: running
                Material.accent: AppTheme.primary
            }
            Text {
                objectName: "playerLoadingText"
                anchors.horizontalCenter: parent.horizontalCenter
                text: !page.ctr ? "" : page.status === 2
                      ? (page.ctr.pageState.message !== undefined ? page.ctr.pageState.message : qsTr("query_library_fail"))
                      : page.ctr.loadingText
                textFormat: Text.PlainText
                color: "white"
                font.pixelSize: AppTheme.bodyLarge
            }
        }
        Text {
            anchors.left: parent.left
            anchors.top: parent.top
            anchors.margins: 24
            width: parent.width - 48
            elide: Text.ElideRight
            text: page.ctr ? page.ctr.title : ""
            textFormat: Text.PlainText
            color: "white"
            font.pixelSize: AppTheme.titleMedium
        }
    }

    Timer {
        id: startTimer
        interval: 500
        onTriggered: {
            if (!page.ctr)
                return
            const w = page.win()
            if (page.ctr.autoFullScreen && w && w.enterFullScreen)
                w.enterFullScreen()
            page.ctr.play(page.ctr.sourceIndex, page.ctr.episodeIndex)
        }
    }

    Connections {
        target: page.Window.window
        enabled: !page.started
        function onFrameSwapped() {
            page.started = true
            startTimer.start()
        }
    }

    Connections {
        target: page.ctr
        function onPlayFailDialogRequested(message, title) {
            const w = page.win()
            if (!w || !w.showAppDialog)
                return
            const dialog = w.showAppDialog(failBody, { title: title, barrierDismissible: false })
            const body = dialog.contentItemLoader.item
            if (body) {
                body.message = message
                body.retryAction = function () { if (page.ctr) page.ctr.retry() }
            }
        }
    }

    Component {
        id: failBody
        PlayFailDialog {}
    }

    // The controls overlay leaves full screen when it goes; until it exists the page does.
    Component.onDestruction: {
        const w = page.win()
        if (w && w.exitFullScreen)
            w.exitFullScreen()
    }
}
