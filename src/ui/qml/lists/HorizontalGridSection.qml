import QtQuick
import Tavolen.Ui

// A titled grid of `rows` rows that scrolls sideways, with the arrows of HorizontalListSection.
// Cells are 4 px apart; their height is shared out of rows x itemHeight and their width is that
// height over childAspectRatio. Delegates size themselves to GridView.view.cellContentWidth x
// GridView.view.cellContentHeight.
Column {
    id: section

    property string title
    property alias trailing: header.trailing
    property list<Item> actions
    property int rows: 2
    property real itemHeight: 90
    property real childAspectRatio: 0.45
    property alias model: grid.model
    property alias delegate: grid.delegate
    property real padding: 0
    readonly property alias gridView: grid
    readonly property alias arrows: arrowRow

    SectionHeader {
        id: header
        width: section.width
        title: section.title
        actions: [
            ScrollArrows { id: arrowRow; view: grid },
            Item { width: section.actions.length > 0 ? 10 : 0; height: 1 },
            Row { children: section.actions }
        ]
    }

    GridView {
        id: grid
        objectName: "sectionGrid"
        readonly property real spacing: 4
        readonly property real cellContentHeight: Math.max(0, (section.rows * section.itemHeight - (section.rows - 1) * spacing) / section.rows)
        readonly property real cellContentWidth: section.childAspectRatio > 0 ? cellContentHeight / section.childAspectRatio : cellContentHeight
        x: section.padding
        width: section.width - 2 * section.padding
        // One gap more than the rows need, so that every row's cell (with its gap) fits.
        height: section.rows * section.itemHeight + spacing
        flow: GridView.FlowTopToBottom
        cellHeight: Math.floor((cellContentHeight + spacing) * 100) / 100
        cellWidth: cellContentWidth + spacing
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        cacheBuffer: 300
        Accessible.role: Accessible.List
        Accessible.name: section.title
    }
}
