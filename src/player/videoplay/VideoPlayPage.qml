import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Tavolen.Ui
import Tavolen.Player

// The video player page: the controls overlay over the player, the episode's cover until the
// page state is MAIN, a danmaku layer over the picture and under the bars that lets every pointer
// through, and two
// drawers (episodes at the start edge, settings at the end edge), both also opened by dragging
// from their edge. Playback starts 500 ms after the first frame; Back is refused while locked.
//
// The bars and drawer contents come in through the Component slots below; the bars ask for the
// drawers by their signals, and openEpisodeDrawer(), openSettingDrawer() and closeDrawers() move them.
AppPage {
    id: page
    focusFirstControl: false
    objectName: "videoPlayPage"
    focus: true
    readonly property VideoPlayCtr ctr: controller

    // Slots the overlay fills while the controls show, made afresh each time.
    property Component topBar: topBarComponent
    property Component centerControl: centerComponent
    // The column of the extra row above the bottom bar.
    property Component bottomBar: bottomBarComponent
    // The drawers' contents: the episode list and the player settings.
    property Component episodeDrawerContent: episodeListComponent
    property Component settingDrawerContent: settingPanelComponent
    // Above the picture, 30 px in from the top and the bottom; pointer events pass through it.
    property Component danmakuLayer: danmakuLayerComponent

    readonly property PlayerControlsOverlayState overlayState: overlay.overlayState
    leaveAllowed: !overlayState.isLocked
    readonly property int status: ctr ? ctr.pageState.status : 0
    // PageState: LOADING 0, EMPTY 1, ERROR 2, MAIN 3.
    readonly property bool showsPicture: status === 3
    property bool started: false
    readonly property FullScreenManager fullScreenManager: win() && win().fullScreenManager !== undefined
                                                            ? win().fullScreenManager : null
    readonly property bool fullScreen: fullScreenManager !== null && fullScreenManager.isFullScreen
    // The system's insets (status bar, notch, rounded corners); none in full screen.
    property var systemInsets: ({ left: 0, top: 0, right: 0, bottom: 0 })
    readonly property var insets: fullScreen ? ({ left: 0, top: 0, right: 0, bottom: 0 }) : systemInsets

    // What every bar and panel of the page reads of the controller.
    readonly property alias barState: barState
    readonly property bool episodeDrawerOpen: episodeDrawer.opened
    readonly property bool settingDrawerOpen: settingDrawer.opened

    function win() { return page.Window.window }
    function openEpisodeDrawer() { settingDrawer.close(); episodeDrawer.open() }
    function openSettingDrawer() { episodeDrawer.close(); settingDrawer.open() }
    function closeDrawers() { episodeDrawer.close(); settingDrawer.close() }

    background: Rectangle { color: "black" }

    Item {
        id: body
        anchors.fill: parent
        anchors.leftMargin: page.insets.left
        anchors.topMargin: page.insets.top
        anchors.rightMargin: page.insets.right
        anchors.bottomMargin: page.insets.bottom

        PlayerControlsOverlay {
            id: overlay
            anchors.centerIn: parent
            width: parent.width
            height: parent.height
            player: page.ctr ? page.ctr.player : null
            topBar: page.topBar
            centerControl: page.centerControl
            bottomBar: page.bottomBar
            fullScreen: page.fullScreenManager
            brightness: page.win() && page.win().screenBrightness !== undefined ? page.win().screenBrightness : null
            surfaceCover: page.showsPicture ? null : coverComponent
            loading: page.ctr ? page.ctr.loading : false
            loadingText: loadingTextComponent
            pictureLayer: page.danmakuLayer !== null ? danmakuSlotComponent : null
        }
    }

    Component {
        id: danmakuSlotComponent
        Item {
            Loader {
                objectName: "danmakuLayerSlot"
                anchors.fill: parent
                anchors.topMargin: 30
                anchors.bottomMargin: 30
                sourceComponent: page.danmakuLayer
            }
        }
    }

    VideoPlayBarState { id: barState; controller: page.ctr }

    Component {
        id: topBarComponent
        PlayerTopBar {
            barState: page.barState
            onSettingDrawerRequested: page.openSettingDrawer()
        }
    }

    Component {
        id: centerComponent
        // It places itself 30 px above the middle of the area it fills.
        PlayerCenterPlayButton {
            width: body.width
            height: body.height
            controller: page.ctr
        }
    }

    Component {
        id: bottomBarComponent
        Column {
            // The arrows enter the bars at the play button.
            readonly property Item focusEntry: bottomControls.playButton
            spacing: 10
            PlayerBottomExtraRow {
                x: 10
                barState: page.barState
            }
            PlayerBottomBar {
                id: bottomControls
                width: parent.width
                barState: page.barState
                fullScreen: page.fullScreenManager
                onEpisodeDrawerRequested: page.openEpisodeDrawer()
                danmakuButton: danmakuMenuComponent
            }
        }
    }

    Component {
        id: danmakuMenuComponent
        DanmakuMenuButton {
            controller: page.ctr
            onSettingDrawerRequested: page.openSettingDrawer()
        }
    }

    Component {
        id: episodeListComponent
        EpisodeListPanel {
            sources: page.barState.sources
            selectedSourceIndex: page.barState.sourceIndex
            selectedEpisodeIndex: page.barState.episodeIndex
            topInset: page.insets.top
            // Close the drawer before the episode starts to load.
            onEpisodeChosen: (sourceIndex, episodeIndex) => {
                page.closeDrawers()
                if (page.ctr)
                    page.ctr.play(sourceIndex, episodeIndex)
            }
        }
    }

    Component {
        id: settingPanelComponent
        PlayerSettingPanel {
            controller: page.ctr
        }
    }

    Component {
        id: danmakuLayerComponent
        DanmakuLayer {
            controller: page.ctr
        }
    }

    Component {
        id: coverComponent
        Rectangle {
            objectName: "playerCover"
            color: "black"
            CoverImage {
                anchors.fill: parent
                source: page.ctr ? page.ctr.cover : ""
                fillMode: Image.PreserveAspectCrop
                accessibleName: page.ctr ? page.ctr.title : ""
            }
        }
    }

    Component {
        id: loadingTextComponent
        Text {
            objectName: "playerLoadingText"
            text: !page.ctr ? "" : page.status === 2
                  ? (page.ctr.pageState.message !== undefined ? page.ctr.pageState.message : qsTr("query_library_fail"))
                  : page.ctr.loadingText
            textFormat: Text.PlainText
            color: "white"
            font.pixelSize: AppTheme.bodyLarge
        }
    }

    Drawer {
        id: episodeDrawer
        objectName: "episodeDrawer"
        edge: Qt.LeftEdge
        focus: true
        width: episodeContent.item && episodeContent.item.implicitWidth > 0
               ? episodeContent.item.implicitWidth : Math.min(460, page.width * 0.8)
        height: page.height
        background: Rectangle { color: Qt.rgba(0, 0, 0, 200 / 255) }
        // The picture darkens behind an open drawer.
        Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.4) }
        // The loader holds the focus but shows nothing of it: the current episode takes it.
        onOpened: if (episodeContent.item && episodeContent.item.focusCurrentEpisode) episodeContent.item.focusCurrentEpisode()
        contentItem: Loader {
            id: episodeContent
            focus: true
            // Made while the drawer shows (or is dragged out), so a long episode list costs
            // nothing until it is opened.
            active: episodeDrawer.visible
            sourceComponent: page.episodeDrawerContent
        }
    }

    Drawer {
        id: settingDrawer
        objectName: "settingDrawer"
        edge: Qt.RightEdge
        focus: true
        width: settingContent.item && settingContent.item.implicitWidth > 0
               ? settingContent.item.implicitWidth : Math.min(460, page.width * 0.8)
        height: page.height
        background: Rectangle { color: Qt.rgba(0, 0, 0, 200 / 255) }
        Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.4) }
        contentItem: Loader {
            id: settingContent
            focus: true
            // Made while the drawer shows (or is dragged out), so a long episode list costs
            // nothing until it is opened.
            active: settingDrawer.visible
            sourceComponent: page.settingDrawerContent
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
}
