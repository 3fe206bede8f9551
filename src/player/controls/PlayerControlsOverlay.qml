import QtQuick
import Tavolen.Ui
import Tavolen.Player

// The controls overlay the video and live player pages lay over their player: the picture, a
// layer of the page's over it (the danmaku), the gesture layer with the page's bars, and the
// loading layer. The bars are Components, made while
// the controls show (and the lock is off) and made afresh each time they appear.
Item {
    id: overlay
    objectName: "playerControlsOverlay"

    property KPlayer player: null
    // Bar slots.
    property Component topBar: null
    property Component centerControl: null
    property Component bottomBar: null
    // (key event {key, modifiers, text, isAutoRepeat}, controls visible) → true when taken; the
    // live page steps channels with it.
    property var keyHook: null
    // The loading layer shows while this is set, and while the player buffers.
    property bool loading: false
    // Shown under the loading animation.
    property Component loadingText: null
    // Shown just above the picture, which paints black until its first frame (the page's cover).
    property Component surfaceCover: null
    // Laid over the picture and its cover, under the bars; it takes no pointer or key.
    property Component pictureLayer: null
    property FullScreenManager fullScreen: null
    property ScreenBrightnessService brightness: null

    readonly property PlayerControlsOverlayState overlayState: controlsState
    readonly property KPlayerGestureLayerState gestures: layer.gestures

    KPlayerView {
        objectName: "playerView"
        anchors.fill: parent
        player: overlay.player
    }

    Loader {
        anchors.fill: parent
        active: overlay.surfaceCover !== null
        sourceComponent: overlay.surfaceCover
    }

    Loader {
        objectName: "pictureLayerSlot"
        anchors.fill: parent
        enabled: false
        active: overlay.pictureLayer !== null
        sourceComponent: overlay.pictureLayer
    }

    KPlayerGestureLayer {
        id: layer
        anchors.fill: parent
        player: overlay.player
        topBar: overlay.topBar
        centerControl: overlay.centerControl
        bottomBar: overlay.bottomBar
        keyHook: overlay.keyHook
        fullScreen: overlay.fullScreen
        brightness: overlay.brightness
    }

    KPlayerOverlay {
        anchors.fill: parent
        player: overlay.player
        loading: overlay.loading
        loadingText: overlay.loadingText
    }

    PlayerControlsOverlayState {
        id: controlsState
        gestureLayer: layer.gestures
        fullScreen: overlay.fullScreen
        brightness: overlay.brightness
    }
}
