import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Tavolen.Ui
import Tavolen.Player

// The live player page: the live view full-window on black, the channel drawer at the start
// edge (also opened by dragging from it), full screen 500 ms after the first frame when the
// setting asks for it, and Back refused while the controls are locked.
AppPage {
    id: page
    focusFirstControl: false
    objectName: "livePlayerPage"
    focus: true
    readonly property LivePlayerCtr ctr: controller

    readonly property alias view: liveView
    readonly property PlayerControlsOverlayState overlayState: liveView.overlayState
    leaveAllowed: !overlayState.isLocked
    readonly property FullScreenManager fullScreenManager: win() && win().fullScreenManager !== undefined
                                                            ? win().fullScreenManager : null
    readonly property bool fullScreen: fullScreenManager !== null && fullScreenManager.isFullScreen
    // The system's insets (status bar, notch, rounded corners); none in full screen.
    property var systemInsets: ({ left: 0, top: 0, right: 0, bottom: 0 })
    readonly property var insets: fullScreen ? ({ left: 0, top: 0, right: 0, bottom: 0 }) : systemInsets
    readonly property bool channelDrawerOpen: channelDrawer.visible

    function win() { return page.Window.window }
    function openChannelDrawer() { channelDrawer.open() }
    function closeDrawers() { channelDrawer.close() }

    background: Rectangle { color: "black" }

    LivePlayerView {
        id: liveView
        anchors.fill: parent
        anchors.leftMargin: page.insets.left
        anchors.topMargin: page.insets.top
        anchors.rightMargin: page.insets.right
        anchors.bottomMargin: page.insets.bottom
        controller: page.ctr
        fullScreen: page.fullScreenManager
        brightness: page.win() && page.win().screenBrightness !== undefined ? page.win().screenBrightness : null
        drawerOpen: page.channelDrawerOpen
        onChannelDrawerRequested: page.openChannelDrawer()
    }

    Drawer {
        id: channelDrawer
        objectName: "channelDrawer"
        edge: Qt.LeftEdge
        focus: true
        width: Math.min(0.8 * page.width, 360)
        height: page.height
        background: Rectangle { color: "transparent" }
        Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.4) }
        contentItem: Loader {
            focus: true
            // Made afresh each time the drawer opens: it starts from the channel that plays.
            active: channelDrawer.visible
            sourceComponent: LiveChannelDrawer {
                controller: page.ctr
                screenWidth: page.width
                topInset: page.insets.top
            }
        }
    }

    // Half a second after the first frame: full screen when the settings ask for it.
    AfterFirstFrame {
        objectName: "fullScreenStart"
        delay: 500
        onElapsed: {
            const w = page.win()
            if (page.ctr && page.ctr.autoFullScreen && w && w.enterFullScreen)
                w.enterFullScreen()
        }
    }
}
