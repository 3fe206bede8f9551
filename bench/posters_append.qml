import QtQuick
import Tavolen.Ui

// The paged grid of the benchmark: the category page's RefreshGridView of VideoItemCards, or a
// plain GridView of Images (the floor), over the same ListModel that the benchmark appends to.
Rectangle {
    id: root
    width: 1280
    height: 720
    color: AppTheme.pageBackground

    property string baseUrl
    property bool plain: false
    readonly property Item view: plain ? plainGrid : cardGrid.gridView

    // Appends `count` rows after the last one, in one insertion.
    function appendRows(count) {
        const rows = []
        const first = items.count
        for (let i = first; i < first + count; ++i)
            rows.push({ name: "Poster " + i, cover: root.baseUrl + "/p/" + (i % 1000) + ".jpg",
                        rating: "7." + (i % 10), year: String(1980 + i % 40), unplayed: i % 7 })
        items.append(rows)
    }

    ListModel { id: items }

    RefreshGridView {
        id: cardGrid
        anchors.fill: parent
        visible: !root.plain
        itemWidth: 160
        childAspectRatio: 0.55
        onLoad: function () {}
        model: root.plain ? null : items
        delegate: VideoItemCard {
            width: GridView.view.cellContentWidth
            height: GridView.view.cellContentHeight
            readonly property bool ready: coverImage.loaded
            item: ({ name: model.name, cover: model.cover, rating: model.rating, year: model.year,
                     unplayedCount: model.unplayed })
        }
    }

    GridView {
        id: plainGrid
        anchors.fill: parent
        visible: root.plain
        readonly property int columns: Math.max(3, Math.min(10, Math.ceil(width / 160)))
        cellWidth: Math.floor(width / columns)
        cellHeight: (cellWidth - 4) / 0.55 + 4
        cacheBuffer: 500
        model: root.plain ? items : null
        delegate: Image {
            width: plainGrid.cellWidth - 4
            height: plainGrid.cellHeight - 4
            readonly property bool ready: status === Image.Ready
            asynchronous: true
            fillMode: Image.PreserveAspectCrop
            sourceSize.width: width * 3
            source: model.cover
        }
    }
}
