import QtQuick
import Tavolen.Ui
import Tavolen.Music

// A two-row grid of songs with the play button after the title: per cell the cover (70 wide, the
// cell's height) and beside it the name (two lines at most), the album (when the song has one)
// and the artists. `played(index)` tells which song was chosen, `playAll()` the button.
MusicHomeSectionBox {
    id: section
    objectName: "musicHomeSongGridSection"

    property string title
    property SongListModel songs: null
    readonly property alias grid: grid
    signal played(int index)
    signal playAll()

    contentHeight: grid.height
    shown: songs !== null && songs.count > 0
    HorizontalGridSection {
        id: grid
        width: section.inner.width
        title: section.title
        rows: 2
        itemHeight: 80
        childAspectRatio: 76 / 260
        trailing: MusicPlayPill { tapAction: () => section.playAll() }
        model: section.songs
        delegate: FocusButton {
            id: cell
            required property int index
            required property string name
            required property string cover
            required property string album
            required property string artists
            objectName: "songGridCell"
            width: GridView.view.cellContentWidth
            height: GridView.view.cellContentHeight
            radius: 6
            accessibleName: name
            tapAction: () => section.played(cell.index)
            Row {
                width: cell.width
                height: cell.height
                spacing: 8
                CoverImage {
                    width: 70
                    height: cell.height
                    radius: 6
                    source: cell.cover
                }
                Column {
                    anchors.verticalCenter: parent.verticalCenter
                    width: cell.width - 70 - 8 - 4
                    spacing: 2
                    Text {
                        width: parent.width
                        text: cell.name
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        elide: Text.ElideRight
                        maximumLineCount: 2
                        color: AppTheme.titleColor
                        font.pixelSize: AppTheme.bodyMedium
                    }
                    Text {
                        visible: cell.album !== ""
                        width: parent.width
                        text: cell.album
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        color: AppTheme.hintColor
                        font.pixelSize: AppTheme.bodySmall
                    }
                    Text {
                        width: parent.width
                        text: cell.artists
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        color: AppTheme.hintColor
                        font.pixelSize: AppTheme.bodySmall
                    }
                }
            }
        }
    }
}
