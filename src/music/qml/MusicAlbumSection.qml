import QtQuick
import Tavolen.Ui

// The albums a music search found, as a row of covers with the album and its artists under
// "album"; nothing while the list is absent or empty. `selected(index)` tells which album was
// chosen.
HorizontalListSection {
    id: section
    objectName: "musicAlbumSection"

    // {id, name, cover, artistNames, libraryId} per album; may be absent.
    property var albums: null
    readonly property int itemCount: albums ? albums.length : 0
    signal selected(int index)

    visible: itemCount > 0
    height: visible ? implicitHeight + 12 : 0
    title: qsTr("album")
    rowHeight: 130
    model: section.itemCount
    delegate: Item {
        id: cell
        required property int index
        readonly property var album: section.albums[index]
        width: 84
        height: ListView.view.height
        MusicCoverCard {
            objectName: "albumCard"
            width: 80
            height: cell.height
            name: cell.album && cell.album.name ? cell.album.name : ""
            cover: cell.album && cell.album.cover ? cell.album.cover : ""
            secondLine: cell.album && cell.album.artistNames ? cell.album.artistNames : ""
            showSecondLine: true
            tapAction: () => section.selected(cell.index)
        }
    }
}
