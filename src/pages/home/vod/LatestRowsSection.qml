import QtQuick
import Tavolen.Ui
import Tavolen.Pages

// One row of newest items per category, in the order the answers came: "Latest <category>" with
// "more", which switches the video tab to that category, and a poster per item. A row makes its
// posters once it comes within a screen of `viewport`'s visible part (and keeps them): a refresh
// of a library with many categories makes the rows in sight, not every poster of the page.
Column {
    id: section
    objectName: "latestRowsSection"

    property LibraryHomeCtr ctr: null
    property VodHomeCtr vodCtr: null
    // The vertical view the section scrolls in, with the section at the top of its content
    // column's coordinates (null: every row makes its posters at once).
    property Flickable viewport: null
    readonly property int rowCount: ctr ? ctr.latestRows.count : 0

    visible: rowCount > 0
    height: visible ? implicitHeight : 0

    Repeater {
        model: section.ctr ? section.ctr.latestRows : null
        delegate: Item {
            id: rowBox
            required property int index
            required property string title
            required property int categoryIndex
            required property var items
            objectName: "latestRow"
            width: section.width
            height: row.height + 10
            // Rows share one height: the place follows from the index before the column has laid
            // the new row out (counted without its header: a little early rather than late).
            readonly property real rowTop: section.y + index * (row.rowHeight + 10)
            readonly property bool near: !section.viewport
                                         || (rowTop < section.viewport.contentY + 2 * section.viewport.height
                                             && rowTop + height > section.viewport.contentY - section.viewport.height)
            property bool made: false
            onNearChanged: if (near) made = true
            Component.onCompleted: if (near) made = true

            HorizontalListSection {
                id: row
                x: 18
                y: 10
                width: rowBox.width - 36
                title: qsTr("latest_n").replace("{n}", rowBox.title)
                rowHeight: 200
                itemSpacing: 10
                actions: [
                    FocusButton {
                        objectName: "moreButton"
                        radius: 6
                        accessibleName: qsTr("more") + " " + rowBox.title
                        tapAction: function () { if (section.vodCtr) section.vodCtr.jumpToCategory(rowBox.categoryIndex) }
                        implicitWidth: moreText.implicitWidth + 12
                        implicitHeight: moreText.implicitHeight + 6
                        Text {
                            id: moreText
                            anchors.centerIn: parent
                            text: qsTr("more")
                            color: AppTheme.primary
                            font.pixelSize: AppTheme.bodyMedium
                        }
                    }
                ]
                model: rowBox.made ? rowBox.items.length : 0
                delegate: VideoItemCard {
                    id: card
                    required property int index
                    objectName: "latestCard"
                    width: 120
                    height: 196
                    item: rowBox.items[index]
                    headers: section.ctr ? section.ctr.imageHeaders : ({})
                    tapAction: function () { if (section.ctr) section.ctr.openLatestItem(rowBox.index, card.index) }
                }
            }
        }
    }
}
