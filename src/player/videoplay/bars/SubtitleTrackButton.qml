import QtQuick
import Tavolen.Ui
import Tavolen.Player
import "BarIcons.js" as BarIcons

// The bottom bar's subtitle-track button: the player's subtitle tracks and, for engines other
// than mpv, the external subtitles of the current link; choosing one switches to it.
PopoverButton {
    id: button
    objectName: "subtitleTrackButton"

    property VideoPlayCtr controller: null
    property real iconSize: 26
    property color iconColor: "white"
    readonly property alias barState: barState

    title: qsTr("subtitle_track")
    titleColor: "white"
    backgroundColor: "#FF333333"
    borderColor: "#FF333333"
    accessibleName: qsTr("subtitle_track")

    VideoPlayBarState { id: barState; controller: button.controller }

    RoundedBox {
        padding: 6
        PathIcon { width: button.iconSize; height: button.iconSize; path: BarIcons.subtitle; strokeWidth: 1.5; color: button.iconColor }
    }

    popoverContent: Component {
        TrackListPanel {
            entries: barState.subtitleEntries()
            emptyText: qsTr("no_subtitle")
            chooseAction: (i) => {
                barState.chooseSubtitle(i)
                button.closePopover()
            }
        }
    }
}
