import QtQuick
import Tavolen.Ui

// A card of the music rows: the cover filling the top (corner radius 6), then the name and, when
// `showSecondLine` is set, one more line (the name on `nameLines` lines). Server texts show as plain text.
FocusButton {
    id: card
    objectName: "musicCoverCard"

    property string name
    property string cover
    property string secondLine
    property bool showSecondLine: false
    property real textGap: 2
    // The name takes up to this many lines.
    property int nameLines: 1

    radius: 6
    accessibleName: name
    Column {
        width: card.width
        height: card.height
        CoverImage {
            width: parent.width
            height: Math.max(0, parent.height - card.textGap - nameText.height
                             - (card.showSecondLine ? card.textGap + secondText.height : 0))
            radius: 6
            source: card.cover
        }
        Item { width: 1; height: card.textGap }
        Text {
            id: nameText
            width: parent.width
            text: card.name
            textFormat: Text.PlainText
            wrapMode: card.nameLines > 1 ? Text.Wrap : Text.NoWrap
            elide: Text.ElideRight
            maximumLineCount: card.nameLines
            color: AppTheme.titleColor
            font.pixelSize: AppTheme.bodyMedium
        }
        Item { width: 1; height: card.showSecondLine ? card.textGap : 0 }
        Text {
            id: secondText
            // Hidden, the column leaves it out; a height bound to its own implicit height loops
            // while the text elides.
            visible: card.showSecondLine
            width: parent.width
            text: card.secondLine
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            color: AppTheme.hintColor
            font.pixelSize: AppTheme.bodySmall
        }
    }
}
