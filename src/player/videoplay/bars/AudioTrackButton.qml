import QtQuick
import Tavolen.Ui
import Tavolen.Player
import "BarIcons.js" as BarIcons

// The bottom bar's audio-track button: a popover listing the player's audio tracks; choosing one
// switches to it and closes the popover.
PopoverButton {
    id: button
    objectName: "audioTrackButton"

    // The page's bar state.
    required property VideoPlayBarState barState
    property real iconSize: 26
    property color iconColor: "white"

    title: qsTr("audio_track")
    titleColor: "white"
    backgroundColor: "#FF333333"
    borderColor: "#FF333333"
    accessibleName: qsTr("audio_track")

    RoundedBox {
        padding: 6
        PathIcon { width: button.iconSize; height: button.iconSize; path: BarIcons.audio; strokeWidth: 1.5; color: button.iconColor }
    }

    popoverContent: Component {
        TrackListPanel {
            entries: button.barState.audioEntries()
            emptyText: qsTr("no_audio")
            chooseAction: (i) => {
                button.barState.chooseAudio(i)
                button.closePopover()
            }
        }
    }
}
