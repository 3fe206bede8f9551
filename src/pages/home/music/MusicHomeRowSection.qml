import QtQuick
import Tavolen.Ui
import Tavolen.Music

// A music tab row of cover cards: playlists, artists, albums or songs, in its card box. The cards
// come from `model` (a music rows model with name, cover and, for `secondLine`, artists); the row
// makes only the cards in view. Signals tell the chosen card, the play button and "more".
MusicHomeSectionBox {
    id: section

    property string title
    property var model: null
    property real rowHeight: 150
    property real cardWidth: 120
    // Whether the cards show the artists' names under the name; the name takes two lines when
    // `twoLineName` is set (playlists).
    property bool secondLine: false
    property bool twoLineName: false
    property bool hasPlay: false
    property bool hasMore: false
    readonly property alias row: row
    signal chosen(int index)
    signal playAll()
    signal more()

    contentHeight: row.height
    shown: model !== null && model.count > 0
    HorizontalListSection {
        id: row
        width: section.inner.width
        title: section.title
        rowHeight: section.rowHeight
        itemSpacing: 4
        trailing: [
            MusicPlayPill {
                visible: section.hasPlay
                tapAction: () => section.playAll()
            }
        ]
        actions: [
            MusicHomeMoreButton {
                visible: section.hasMore
                tapAction: () => section.more()
            }
        ]
        model: section.model
        delegate: Item {
            id: cell
            required property int index
            required property var model
            width: section.cardWidth
            height: ListView.view.height
            MusicCoverCard {
                objectName: "musicHomeCard"
                anchors.fill: parent
                name: cell.model.name || ""
                cover: cell.model.cover || ""
                secondLine: cell.model.artists || ""
                showSecondLine: section.secondLine
                nameLines: section.twoLineName ? 2 : 1
                tapAction: () => section.chosen(cell.index)
            }
        }
    }
}
