import QtQuick
import Tavolen.Ui

// A vertical grid whose column count follows its width: ceil(W / itemWidth) clamped to 3..10,
// cells 4 px apart with the aspect ratio childAspectRatio (width / height), 500 px of cache.
// A width change only lays the same delegates out again. Delegates size themselves to
// GridView.view.cellContentWidth x GridView.view.cellContentHeight.
Item {
    id: root

    property alias model: grid.model
    property alias delegate: grid.delegate
    property real itemWidth: 150
    property real childAspectRatio: 0.7
    property real padding: 0
    property alias interactive: grid.interactive
    property alias footer: grid.footer
    readonly property alias gridView: grid
    readonly property real availableWidth: Math.max(0, width - 2 * padding)
    readonly property int columns: Math.max(3, Math.min(10, Math.ceil(availableWidth / Math.max(1, itemWidth))))

    GridView {
        id: grid
        objectName: "responsiveGrid"
        readonly property real spacing: 4
        readonly property int columns: root.columns
        readonly property real cellContentWidth: Math.max(0, (root.availableWidth - (columns - 1) * spacing) / columns)
        readonly property real cellContentHeight: root.childAspectRatio > 0 ? cellContentWidth / root.childAspectRatio : cellContentWidth
        x: root.padding
        y: root.padding
        // One gap wider than the content, so that every column's cell (with its gap) fits.
        width: root.availableWidth + spacing
        height: Math.max(0, root.height - 2 * root.padding)
        cellWidth: Math.floor((cellContentWidth + spacing) * 100) / 100
        cellHeight: cellContentHeight + spacing
        cacheBuffer: 500
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        Accessible.role: Accessible.List
    }
}
