import QtQuick
import QtQuick.Window
import Tavolen.Ui
import Tavolen.Pages

// The entries of the current folder as tiles or rows, with pull-down refresh and load-more;
// each opens by its kind.
PageStateView {
    id: view
    objectName: "fileListView"
    property FileHomeCtr ctr: null
    readonly property alias refreshList: refreshList
    pageState: ctr ? ctr.listState : ({ status: 0 })
    retryAction: function () { if (view.ctr) view.ctr.reloadCurrent() }

    // Opens shown entry `row`; an image opens the viewer over the tab.
    function openItem(row) {
        if (!ctr)
            return
        const images = ctr.openItem(row)
        if (!images || images.images === undefined)
            return
        const w = view.Window.window
        if (w && w.showImageViewer)
            w.showImageViewer(images.images, images.headers, images.index)
    }

    RefreshListView {
        id: refreshList
        objectName: "fileRefreshList"
        anchors.fill: parent
        focus: true
        loading: false
        noMore: view.ctr ? view.ctr.noMore : false
        onRefresh: function () { if (view.ctr) view.ctr.reloadCurrent() }
        onLoad: function () { if (view.ctr) view.ctr.loadMore() }

        ResponsiveGridView {
            id: grid
            objectName: "fileGrid"
            visible: view.ctr ? view.ctr.gridMode : true
            width: refreshList.width
            height: visible ? Math.ceil(grid.gridView.count / grid.columns) * grid.gridView.cellHeight : 0
            interactive: false
            itemWidth: 140
            childAspectRatio: 0.65
            model: visible && view.ctr ? view.ctr.shownEntries : null
            delegate: FileItemTile {
                required property int index
                required property var model
                width: GridView.view.cellContentWidth
                height: GridView.view.cellContentHeight
                entry: model
                headers: view.ctr ? view.ctr.imageHeaders : ({})
                local: view.ctr ? view.ctr.localLibrary : false
                tapAction: function () { view.openItem(index) }
            }
        }
        AppListView {
            id: list
            objectName: "fileList"
            visible: view.ctr ? !view.ctr.gridMode : false
            width: refreshList.width
            height: visible ? implicitHeight : 0
            shrinkWrap: true
            spacing: 8
            listView.interactive: false
            model: visible && view.ctr ? view.ctr.shownEntries : null
            delegate: FileItemCell {
                required property int index
                required property var model
                width: ListView.view.width
                entry: model
                headers: view.ctr ? view.ctr.imageHeaders : ({})
                local: view.ctr ? view.ctr.localLibrary : false
                tapAction: function () { view.openItem(index) }
            }
        }
    }
}
