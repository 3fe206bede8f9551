import QtQuick
import Tavolen.Ui
import Tavolen.Pages

// One row of newest items per category, in the order the answers came: "Latest <category>" with
// "more", which switches the video tab to that category, and a poster per item. A row makes its
// posters once it comes within a screen of `viewport`'s visible part (and keeps them): a refresh
// of a library with many categories makes the rows in sight, not every poster of the page.
// Posters are made only while the section is shown (during a refresh the page shows its loading
// view, and the answers still to come must not wait behind posters nobody sees), and one row's
// at a time, the highest first, so that no frame makes a whole screen of them. Rows out of sight
// are not drawn.
Column {
    id: section
    objectName: "latestRowsSection"

    property LibraryHomeCtr ctr: null
    property VodHomeCtr vodCtr: null
    // The vertical view the section scrolls in, with the section at the top of its content
    // column's coordinates (null: every row makes its posters at once).
    property Flickable viewport: null
    readonly property int rowCount: ctr ? ctr.latestRows.count : 0
    // Rows that asked to make their posters, and the pause between two of them.
    property var waiting: []
    property int makeIntervalMs: 16

    // Queues a row that came near; the first one is made at once when none was made lately.
    function askToMake(row) {
        if (waiting.indexOf(row) < 0)
            waiting.push(row)
        if (!maker.running) {
            makeNext()
            maker.start()
        }
    }
    function makeNext() {
        // Rows that went meanwhile, or that no longer want their posters, drop out.
        waiting = waiting.filter(r => r && r.wanted === true && !r.made)
        if (waiting.length === 0)
            return false
        let best = 0
        for (let i = 1; i < waiting.length; ++i)
            if (waiting[i].rowTop < waiting[best].rowTop)
                best = i
        waiting[best].made = true
        waiting.splice(best, 1)
        return true
    }

    visible: rowCount > 0
    height: rowCount > 0 ? implicitHeight : 0

    Timer {
        id: maker
        interval: section.makeIntervalMs
        repeat: true
        onTriggered: if (!section.makeNext()) stop()
    }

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
            // the new row out (until its header is laid out it is counted without it: a little
            // early rather than late).
            readonly property real rowTop: section.y + index * Math.max(height, row.rowHeight + 10)
            readonly property bool near: !section.viewport
                                         || (rowTop < section.viewport.contentY + 2 * section.viewport.height
                                             && rowTop + height > section.viewport.contentY - section.viewport.height)
            // In sight: the rows that are drawn.
            readonly property bool inView: !section.viewport
                                           || (rowTop < section.viewport.contentY + section.viewport.height
                                               && rowTop + height > section.viewport.contentY)
            readonly property bool wanted: near && section.visible
            property bool made: false
            onWantedChanged: if (wanted && !made) section.askToMake(rowBox)
            Component.onCompleted: if (wanted) section.askToMake(rowBox)

            HorizontalListSection {
                id: row
                x: 18
                y: 10
                // A row out of sight is not drawn (it keeps its place and posters): the scene
                // holds the rows on screen, not the whole page.
                opacity: rowBox.inView ? 1 : 0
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
