import QtQuick
import Tavolen.Ui
import Tavolen.Audiobook

// One book of the list grid: its cover (with the library's request headers) and its title on up
// to four lines. It opens the book's detail page.
FocusButton {
    id: cell
    objectName: "audiobookCell"

    property AudiobookListCtr ctr: null
    property var book: null

    radius: 6
    accessibleName: book ? book.title : ""
    tapAction: function () { if (cell.ctr && cell.book) cell.ctr.openBook(cell.book.id) }

    Column {
        width: cell.width
        spacing: 4
        CoverImage {
            width: cell.width
            height: Math.min(150, cell.height)
            radius: 6
            source: cell.book ? cell.book.cover : ""
            headers: cell.ctr ? cell.ctr.imageHeaders : ({})
            accessibleName: cell.accessibleName
        }
        Text {
            objectName: "audiobookCellTitle"
            width: cell.width
            height: Math.max(0, cell.height - 154)
            horizontalAlignment: Text.AlignHCenter
            text: cell.accessibleName
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 4
            elide: Text.ElideRight
            color: AppTheme.bodyColor
            font.pixelSize: 12
        }
    }
}
