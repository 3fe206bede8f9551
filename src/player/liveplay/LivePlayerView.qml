import QtQuick
import Tavolen.Ui
import Tavolen.Player
import "BarIcons.js" as BarIcons

// The live player's body: the shared controls overlay over the channel's player with the live top
// bar (channel, source, badges, information) and the bottom area (the programme on air, then the
// control bar). Up and Down step through the channels while the controls are hidden and no drawer
// is open; with the controls shown the arrows move through them. A channel whose sources all
// failed shows its name, "play_fail" and the engine's reason on black, over a stopped player.
Item {
    id: view
    objectName: "livePlayerView"

    property LivePlayerCtr controller: null
    property FullScreenManager fullScreen: null
    property ScreenBrightnessService brightness: null
    // Whether a drawer of the page is open; the channel keys then rest.
    property bool drawerOpen: false
    // The channel list button was pressed: the page opens its channel drawer.
    signal channelDrawerRequested()
    // Leaves the page; the window's goBack when unset.
    property var goBack: null
    readonly property alias overlay: overlay
    readonly property PlayerControlsOverlayState overlayState: overlay.overlayState
    readonly property KPlayer player: controller ? controller.player : null
    readonly property bool hasGroups: !!controller && controller.groupCount > 0
    // "group - channel", and the translated "route" with the source number from 1.
    readonly property string titleText: hasGroups ? controller.title : ""
    readonly property string routeText: hasGroups ? qsTr("route") + (controller.sourceIndex + 1) : ""
    readonly property var programme: controller && controller.hasProgramme ? controller.currentProgramme : null
    readonly property bool tvMode: !!controller && controller.tvMode
    readonly property bool isFullScreen: !!fullScreen && fullScreen.isFullScreen
    readonly property bool playFailed: !!controller && controller.playFailed
    property var openedDialog: null

    function win() { return view.Window.window }

    // The controls overlay's key hook: with the controls hidden and no drawer open, Up plays the
    // previous channel and Down the next one and the key is taken; every other key, and these
    // while the controls show (they move the focus through the bars then), are the overlay's.
    function handleChannelKey(event, controlsVisible) {
        if (controlsVisible || view.drawerOpen || !view.controller)
            return false
        if (event.key === Qt.Key_Up) {
            view.controller.playPreviousChannel()
            return true
        }
        if (event.key === Qt.Key_Down) {
            view.controller.playNextChannel()
            return true
        }
        return false
    }

    function openLiveInfo() {
        const w = win()
        if (w && typeof w.showAppDialog === "function")
            view.openedDialog = w.showAppDialog(liveInfoComponent, { title: qsTr("live_info") })
    }

    // The guide of the channel that plays, or a toast when it has none.
    function openProgrammeGuide() {
        const w = win()
        if (!w)
            return
        if (!view.controller || !view.controller.hasEpg) {
            if (typeof w.showToast === "function")
                w.showToast(qsTr("no_epg"))
            return
        }
        if (typeof w.showAppDialog === "function")
            view.openedDialog = w.showAppDialog(guideComponent, { title: view.controller.currentEpg.displayName })
    }

    KPlayerCommands { id: commands; player: view.player }

    PlayerControlsOverlay {
        id: overlay
        anchors.fill: parent
        player: view.player
        topBar: topBarComponent
        bottomBar: bottomBarComponent
        keyHook: view.handleChannelKey
        fullScreen: view.fullScreen
        brightness: view.brightness
        surfaceCover: view.playFailed ? failureComponent : null
    }

    // Above the picture, under the bars: the picture of whatever played before never shows
    // through, also while the player is still stopping.
    Component {
        id: failureComponent
        Rectangle {
            objectName: "liveFailureView"
            color: "black"
            Accessible.role: Accessible.AlertMessage
            Accessible.name: failureName.text + " " + failureTitle.text + " " + failureReason.text
            Column {
                anchors.centerIn: parent
                width: Math.min(parent.width - 40, 560)
                spacing: 12
                Text {
                    id: failureName
                    objectName: "liveFailureChannel"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: view.controller ? view.controller.channelName : ""
                    textFormat: Text.PlainText
                    color: "white"
                    font.pixelSize: AppTheme.titleMedium
                    font.weight: Font.Bold
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                Text {
                    id: failureTitle
                    objectName: "liveFailureTitle"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: qsTr("play_fail")
                    textFormat: Text.PlainText
                    color: "white"
                    font.pixelSize: AppTheme.bodyLarge
                }
                Text {
                    id: failureReason
                    objectName: "liveFailureReason"
                    width: parent.width
                    visible: text !== ""
                    horizontalAlignment: Text.AlignHCenter
                    text: view.controller ? view.controller.failureReason : ""
                    textFormat: Text.PlainText
                    color: "#BDBDBD"
                    font.pixelSize: AppTheme.bodySmall
                    wrapMode: Text.Wrap
                    maximumLineCount: 3
                    elide: Text.ElideRight
                }
            }
        }
    }

    Component {
        id: topBarComponent
        Rectangle {
            id: topBar
            objectName: "liveTopBar"
            implicitHeight: topColumn.implicitHeight + 20
            color: Qt.rgba(0, 0, 0, 180 / 255)
            Column {
                id: topColumn
                x: 10
                y: 10
                width: parent.width - 20
                spacing: 10
                Row {
                    id: topRow
                    width: parent.width
                    spacing: 10
                    IconButton {
                        id: backButton
                        objectName: "liveBack"
                        anchors.verticalCenter: parent.verticalCenter
                        iconPath: BarIcons.back
                        iconStrokeWidth: 1.5
                        iconSize: 26
                        iconColor: "white"
                        accessibleName: qsTr("back")
                        tapAction: () => {
                            if (view.goBack)
                                view.goBack()
                            else if (view.win() && view.win().goBack)
                                view.win().goBack()
                        }
                    }
                    Column {
                        objectName: "liveTitleBlock"
                        anchors.verticalCenter: parent.verticalCenter
                        width: topRow.width - backButton.width - infoButton.width - 2 * topRow.spacing
                        visible: view.hasGroups
                        spacing: 2
                        Text {
                            objectName: "liveTitle"
                            width: parent.width
                            text: view.titleText
                            textFormat: Text.PlainText
                            color: "white"
                            font.pixelSize: AppTheme.titleMedium
                            font.weight: Font.Bold
                            elide: Text.ElideRight
                            maximumLineCount: 1
                        }
                        Text {
                            objectName: "liveRoute"
                            width: parent.width
                            text: view.routeText
                            textFormat: Text.PlainText
                            color: "white"
                            font.pixelSize: AppTheme.bodyMedium
                            elide: Text.ElideRight
                            maximumLineCount: 1
                        }
                    }
                    Item {
                        visible: !view.hasGroups
                        width: topRow.width - backButton.width - infoButton.width - 2 * topRow.spacing
                        height: 1
                    }
                    IconButton {
                        id: infoButton
                        objectName: "liveInfo"
                        anchors.verticalCenter: parent.verticalCenter
                        iconPath: BarIcons.info
                        iconSize: 26
                        iconColor: "white"
                        accessibleName: qsTr("live_info")
                        tapAction: view.openLiveInfo
                    }
                }
                Item {
                    width: parent.width
                    height: Math.max(resolutionBadge.height, speedBadge.height)
                    BarBadge {
                        id: resolutionBadge
                        objectName: "liveResolutionBadge"
                        visible: text !== ""
                        text: view.controller ? view.controller.resolutionText : ""
                    }
                    NetworkSpeedBadge {
                        id: speedBadge
                        objectName: "liveNetworkSpeedBadge"
                        anchors.right: parent.right
                        cacheService: view.controller ? view.controller.videoCache : null
                    }
                }
            }
        }
    }

    Component {
        id: bottomBarComponent
        Column {
            id: bottomArea
            // The arrows enter the bars at the play button.
            readonly property Item focusEntry: playPauseButton
            spacing: 10
            bottomPadding: 10

            Rectangle {
                objectName: "programmeCard"
                visible: view.programme !== null
                x: 10
                width: Math.min(200, bottomArea.width - 20)
                height: visible ? cardColumn.implicitHeight + 20 : 0
                radius: 10
                color: Qt.rgba(0, 0, 0, 180 / 255)
                Column {
                    id: cardColumn
                    x: 10
                    y: 10
                    width: parent.width - 20
                    spacing: 6
                    Text {
                        objectName: "programmeTitle"
                        width: parent.width
                        text: view.programme ? view.programme.title : ""
                        textFormat: Text.PlainText
                        color: "white"
                        font.pixelSize: AppTheme.bodyLarge
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                    }
                    Text {
                        objectName: "programmeTime"
                        width: parent.width
                        text: view.programme ? ClockTime.formatClockTime(view.programme.start) + " - "
                                                + ClockTime.formatClockTime(view.programme.stop) : ""
                        textFormat: Text.PlainText
                        color: "white"
                        font.pixelSize: AppTheme.bodySmall
                    }
                }
            }

            Rectangle {
                objectName: "liveControlBar"
                x: 10
                width: bottomArea.width - 20
                height: controlColumn.implicitHeight + 20
                radius: 10
                color: Qt.rgba(0, 0, 0, 180 / 255)
                Column {
                    id: controlColumn
                    x: 14
                    y: 10
                    width: parent.width - 28
                    PlayerProgressBar {
                        width: parent.width
                        player: view.player
                    }
                    Item {
                        width: parent.width
                        height: Math.max(leftRow.height, rightRow.height)
                        Row {
                            id: leftRow
                            spacing: 10
                            IconButton {
                                objectName: "previousChannelButton"
                                iconPath: BarIcons.previous
                                iconSize: 26
                                iconColor: "white"
                                accessibleName: qsTr("previous_channel")
                                tapAction: () => { if (view.controller) view.controller.playPreviousChannel() }
                            }
                            IconButton {
                                id: playPauseButton
                                objectName: "livePlayPauseButton"
                                iconPath: view.player && view.player.value.isPlaying ? BarIcons.pauseCircle : BarIcons.playCircle
                                iconSize: 26
                                iconColor: "white"
                                accessibleName: view.player && view.player.value.isPlaying ? qsTr("pause") : qsTr("actionPlay")
                                tapAction: commands.togglePlay
                            }
                            IconButton {
                                objectName: "nextChannelButton"
                                iconPath: BarIcons.next
                                iconSize: 26
                                iconColor: "white"
                                accessibleName: qsTr("next_channel")
                                tapAction: () => { if (view.controller) view.controller.playNextChannel() }
                            }
                        }
                        Row {
                            id: rightRow
                            anchors.right: parent.right
                            spacing: 10
                            IconButton {
                                objectName: "programmeGuideButton"
                                iconPath: BarIcons.guide
                                iconSize: 26
                                iconColor: "white"
                                accessibleName: qsTr("programme_guide")
                                tapAction: view.openProgrammeGuide
                            }
                            IconButton {
                                objectName: "channelListButton"
                                iconPath: BarIcons.episodes
                                iconSize: 26
                                iconColor: "white"
                                accessibleName: qsTr("channel_list")
                                tapAction: () => view.channelDrawerRequested()
                            }
                            LiveVolumeButton {
                                player: view.player
                            }
                            // TV mode has no full-screen button at all.
                            Loader {
                                active: !view.tvMode
                                visible: active
                                sourceComponent: IconButton {
                                    objectName: "liveFullScreenButton"
                                    iconPath: view.isFullScreen ? BarIcons.fullScreenExit : BarIcons.fullScreen
                                    iconSize: 26
                                    iconColor: "white"
                                    accessibleName: view.isFullScreen ? qsTr("exit_full_screen") : qsTr("full_screen")
                                    tapAction: () => { if (view.fullScreen) view.fullScreen.toggleFullScreen() }
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    Component {
        id: liveInfoComponent
        LiveInfoPanel { controller: view.controller }
    }

    Component {
        id: guideComponent
        EpgProgrammeDialog { channel: view.controller ? view.controller.currentEpg : null }
    }
}
