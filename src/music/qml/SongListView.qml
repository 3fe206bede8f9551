import QtQuick
import Tavolen.Ui

// The song list of the music pages, 20 px in from the sides: per row the cover (60 x 80), then
// the name, the album, the artists and the duration sharing the width 3 : 2 : 2 : 1. Rows are
// made only where they show; pages append rows. `selected(index)` tells which row was chosen.
PagedListView {
    id: list
    objectName: "songList"

    signal selected(int index)

    leftMargin: 20
    rightMargin: 20
    delegate: SongRow {
        id: row
        required property int index
        required name
        required cover
        required album
        required artists
        required duration
        width: ListView.view.width - 40
        tapAction: () => list.selected(row.index)
    }
}
