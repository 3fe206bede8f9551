import QtQuick
import QtQuick.Window
import Tavolen.Ui
import Tavolen.Pages

// The entries of the current folder as tiles or rows, with pull-down refresh and load-more;
// each opens by its kind. Both views scroll themselves and make only the tiles or rows near the
// screen, so a folder of ten thousand entries costs what one screen costs; the view of the other
// mode holds no model and no delegates.
PageStateView {
    id: view
    objectName: "fileListView"
    property FileHomeCtr ctr: null
    readonly property bool gridMode: ctr ? ctr.gridMode : true
    // The view of the current mode (it pulls to refresh and loads more).
    readonly property Item refreshList: gridMode ? grid : list
    // The flickable of the current mode: the grid's GridView or the list itself.
    readonly property Item flickable: gridMode ? grid.gridView : list
    pageState: ctr ? ctr.listState : ({ status: 0 })
    // The headers a cover is fetched with: a drive's cookie only for the drive's own hosts. Read
    // again when the library's headers change.
    readonly property var imageHeaders: ctr ? ctr.imageHeaders : ({})
    function headersOf(address) {
        return view.imageHeaders && view.ctr && address ? view.ctr.imageHeadersFor(address) : ({})
    }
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

    // Whether the focus lies nowhere a person sees it: on nothing, on a hidden item, on a view
    // or a scope around the entries (the tile that had it went with its folder).
    function focusIsLost() {
        const w = view.Window.window
        if (!w)
            return false
        const current = w.activeFocusItem
        if (!current || current === w.contentItem || !current.visible)
            return true
        if (current === grid.gridView || current === list || current === grid)
            return true
        for (let p = view; p; p = p.parent)
            if (p === current)
                return true
        return false
    }
    // Whether the focus lies on one of the entries (or the footer) of the current mode's view.
    function focusInEntries() {
        const w = view.Window.window
        for (let p = w ? w.activeFocusItem : null; p; p = p.parent)
            if (p === flickable)
                return true
        return false
    }
    // Puts the focus on shown entry `row` of the current mode's view.
    function focusRow(row) {
        if (row < 0 || row >= flickable.count)
            return
        // The rows of a model change just made are laid out first: the view tells cells by
        // where they lie.
        flickable.forceLayout()
        if (gridMode)
            grid.gridView.currentIndex = row
        else
            list.currentIndex = row
        refreshList.focusCurrent()
    }
    Connections {
        target: view.ctr
        // After Back, the focus goes to the entry of the folder just left (`leftPath`) when it
        // is among the entries or nowhere a person sees it.
        function onFolderLoaded(leftPath) {
            if (!view.visible || view.status <= 2)
                return
            // A new folder's view hands the focus it kept to its first entry by itself.
            if (leftPath !== "" && (view.focusInEntries() || view.focusIsLost()))
                view.focusRow(view.ctr.rowOfPath(leftPath))
            else if (view.focusIsLost())
                view.focusRow(0)
        }
    }

    // The grid scrolls itself and makes only the tiles that show.
    RefreshGridView {
        id: grid
        objectName: "fileGrid"
        anchors.fill: parent
        visible: view.gridMode
        focus: view.gridMode
        loading: false
        noMore: view.ctr ? view.ctr.noMore : false
        onRefresh: function () { if (view.ctr) view.ctr.reloadCurrent() }
        onLoad: function () { if (view.ctr) view.ctr.loadMore() }
        itemWidth: 140
        childAspectRatio: 0.65
        // Not bound to the effective visibility: a load passes through the loading state, and
        // a model taken away and given back would make every tile again and lose the place.
        model: view.gridMode && view.ctr ? view.ctr.shownEntries : null
        delegate: FileItemTile {
            required property int index
            required property var model
            width: GridView.view.cellContentWidth
            height: GridView.view.cellContentHeight
            entry: model
            headers: view.headersOf(model.thumb)
            local: view.ctr ? view.ctr.localLibrary : false
            tapAction: function () { view.openItem(index) }
        }
    }

    // The rows, made as they come near the screen.
    PagedListView {
        id: list
        objectName: "fileList"
        anchors.fill: parent
        visible: !view.gridMode
        focus: !view.gridMode
        spacing: 8
        loading: false
        noMore: view.ctr ? view.ctr.noMore : false
        onRefresh: function () { if (view.ctr) view.ctr.reloadCurrent() }
        onLoad: function () { if (view.ctr) view.ctr.loadMore() }
        model: !view.gridMode && view.ctr ? view.ctr.shownEntries : null
        delegate: FileItemCell {
            required property int index
            required property var model
            width: ListView.view.width
            entry: model
            headers: view.headersOf(model.thumb)
            local: view.ctr ? view.ctr.localLibrary : false
            tapAction: function () { view.openItem(index) }
        }
    }
}
