import QtQuick
import Tavolen.Ui
import Tavolen.Player
import "BarIcons.js" as BarIcons

// The bottom bar's audio-track button: a popover listing the player's audio tracks; choosing one
// switches to it and closes the popover.
PopoverButton {
    id: button
    objectName: "audioTrackButton"

    property VideoPlayCtr controller: null
    property real iconSize: 26
    property color iconColor: "white"
    readonly property alias barState: barState

    title: qsTr("audio_track")
    titleColor: "white"
    backgroundColor: "#FF333333"
    borderColor: "#FF333333"
    accessibleName: qsTr("audio_track")

    VideoPlayBarState { id: barState; controller: button.controller }

    RoundedBox {
        padding: 6
        PathIcon { width: button.iconSize; height: button.iconSize; path: BarIcons.audio; strokeWidth: 1.5; color: button.iconColor }
    }

    popoverContent: Component {
        TrackListPanel {
            entries: barState.audioEntries()
            emptyText: qsTr("no_audio")
            chooseAction: (i) => {
                barState.chooseAudio(i)
                button.closePopover()
            }
        }
    }
}
