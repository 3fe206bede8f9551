import QtQuick
import Tavolen.Ui
import "qrc:/Tavolen/Ui/qml/Icons.js" as Icons

// One titled row of book cards in a rounded card; nothing at all when there are no books. A card
// opens its book's detail page; the optional "more" button runs `moreAction`.
Item {
    id: section
    objectName: "audiobookShelfSection"

    property string title
    property string moreText
    property var moreAction: null
    property var books: []
    // Called with the book's item id.
    property var openAction: null
    readonly property alias list: row

    visible: books.length > 0
    implicitHeight: visible ? box.implicitHeight + 10 : 0

    RoundedBox {
        id: box
        width: section.width
        radius: 10
        color: AppTheme.cardColor
        padding: 10
        visible: section.visible

        HorizontalListSection {
            id: row
            width: box.width - 2 * box.padding
            title: section.title
            rowHeight: 160
            itemSpacing: 4
            model: section.visible ? section.books.length : 0
            actions: [
                FocusButton {
                    objectName: "shelfMoreButton"
                    visible: section.moreText !== ""
                    width: visible ? implicitWidth : 0
                    radius: 6
                    accessibleName: section.moreText
                    tapAction: function () { if (section.moreAction) section.moreAction() }
                    Row {
                        padding: 4
                        spacing: 2
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: section.moreText
                            textFormat: Text.PlainText
                            color: AppTheme.bodyColor
                            font.pixelSize: AppTheme.bodyMedium
                        }
                        PathIcon {
                            anchors.verticalCenter: parent.verticalCenter
                            width: 18
                            height: 18
                            path: Icons.chevronRight
                            strokeWidth: 1.5
                            color: AppTheme.bodyColor
                        }
                    }
                }
            ]
            delegate: FocusButton {
                id: card
                required property int index
                readonly property var book: section.books[index]
                objectName: "audiobookCard"
                width: 110
                height: 160
                radius: 6
                accessibleName: book ? book.title : ""
                tapAction: function () { if (section.openAction && card.book) section.openAction(card.book.id) }
                Column {
                    width: 110
                    spacing: 3
                    CoverImage {
                        width: 110
                        height: 160 - 3 - title.height
                        radius: 6
                        source: card.book ? card.book.cover : ""
                        accessibleName: card.accessibleName
                    }
                    Text {
                        id: title
                        width: 110
                        horizontalAlignment: Text.AlignHCenter
                        text: card.accessibleName
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        color: AppTheme.bodyColor
                        font.pixelSize: AppTheme.bodyMedium
                    }
                }
            }
        }
    }
}
