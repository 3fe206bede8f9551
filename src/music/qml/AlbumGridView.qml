import QtQuick
import Tavolen.Ui

// The album grid of the music pages: cards 140 wide (aspect 0.76) with the cover, the album name
// and its artists' names, 20 px in from the sides. Cells are made only where they show; pages
// append rows. `selected(index)` tells which card was chosen.
RefreshGridView {
    id: grid
    objectName: "albumGrid"

    signal selected(int index)

    itemWidth: 140
    childAspectRatio: 0.76
    padding: 20
    delegate: FocusButton {
        id: card
        required property int index
        required property string name
        required property string cover
        required property string artists
        objectName: "albumCard"
        width: GridView.view.cellContentWidth
        height: GridView.view.cellContentHeight
        radius: 6
        accessibleName: name
        tapAction: () => grid.selected(card.index)
        Column {
            width: card.width
            height: card.height
            CoverImage {
                width: parent.width
                height: parent.height - 6 - nameText.height - 4 - artistText.height - 6
                radius: 6
                source: card.cover
            }
            Item { width: 1; height: 6 }
            Text {
                id: nameText
                x: 4
                width: parent.width - 8
                text: card.name
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                color: AppTheme.titleColor
                font.pixelSize: AppTheme.bodyMedium
            }
            Item { width: 1; height: 4 }
            Text {
                id: artistText
                x: 4
                width: parent.width - 8
                text: card.artists
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                color: AppTheme.bodyColor
                font.pixelSize: AppTheme.bodySmall
            }
        }
    }
}
