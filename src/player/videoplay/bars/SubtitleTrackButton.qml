import QtQuick
import Tavolen.Ui
import Tavolen.Player
import "BarIcons.js" as BarIcons

// The bottom bar's subtitle-track button: the player's subtitle tracks and, for engines other
// than mpv, the external subtitles of the current link; choosing one switches to it.
PopoverButton {
    id: button
    objectName: "subtitleTrackButton"

    // The page's bar state.
    required property VideoPlayBarState barState
    property real iconSize: 26
    property color iconColor: "white"

    title: qsTr("subtitle_track")
    titleColor: "white"
    backgroundColor: "#FF333333"
    borderColor: "#FF333333"
    accessibleName: qsTr("subtitle_track")

    RoundedBox {
        padding: 6
        PathIcon { width: button.iconSize; height: button.iconSize; path: BarIcons.subtitle; strokeWidth: 1.5; color: button.iconColor }
    }

    popoverContent: Component {
        TrackListPanel {
            entries: button.barState.subtitleEntries()
            emptyText: qsTr("no_subtitle")
            chooseAction: (i) => {
                button.barState.chooseSubtitle(i)
                button.closePopover()
            }
        }
    }
}
