import QtQuick
import Tavolen.Ui

// The artists a music search found, as a row of covers under "singer"; nothing while the list is
// absent or empty. `selected(index)` tells which artist was chosen.
HorizontalListSection {
    id: section
    objectName: "musicArtistSection"

    // {id, name, cover, libraryId} per artist; may be absent.
    property var artists: null
    readonly property int itemCount: artists ? artists.length : 0
    signal selected(int index)

    visible: itemCount > 0
    height: visible ? implicitHeight + 12 : 0
    title: qsTr("singer")
    rowHeight: 110
    model: section.itemCount
    delegate: Item {
        id: cell
        required property int index
        readonly property var artist: section.artists[index]
        width: 84
        height: ListView.view.height
        MusicCoverCard {
            objectName: "artistCard"
            width: 80
            height: cell.height
            name: cell.artist && cell.artist.name ? cell.artist.name : ""
            cover: cell.artist && cell.artist.cover ? cell.artist.cover : ""
            tapAction: () => section.selected(cell.index)
        }
    }
}
