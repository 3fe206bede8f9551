import QtQuick
import QtQuick.Controls
import Tavolen.Ui

// A paged grid that scrolls itself: a ResponsiveGridView whose cells are made only where they
// show (so a long library costs what one screen costs), with pull-to-refresh at the top edge and
// the load-more footer after the last row. onRefresh and onLoad may answer a promise; the host is
// busy until it settles, and a pull or a load while busy starts nothing.
//
// Pages are appended rows: the cells already made stay, with the focus and the scroll position.
// The grid's current index follows the focused cell, so the view keeps that cell while it
// scrolls, and the focus goes back to it when the load-more button it went to hides.
ResponsiveGridView {
    id: host

    property var onRefresh: null
    property var onLoad: null
    // The caller's own flags: it is loading the next page; there is nothing more to load.
    property bool loading: false
    property bool noMore: false
    // False for a list that is shown whole (no pages): no load-more button and no footer row.
    property bool showFooter: true
    readonly property bool busy: internal.busy
    readonly property var loadMoreButton: internal.footer ? internal.footer.loadMoreButton : null
    readonly property var loadingIndicator: internal.footer ? internal.footer.loadingIndicator : null
    readonly property var footerText: internal.footer ? internal.footer.footerText : null

    function runGuarded(action) {
        if (internal.busy)
            return
        internal.busy = true
        let result
        try {
            result = action ? action() : undefined
        } catch (e) {
            internal.busy = false
            return
        }
        if (result && typeof result.then === "function")
            result.then(() => { internal.busy = false }, () => { internal.busy = false })
        else
            internal.busy = false
    }
    function loadNext() {
        if (!host.loading)
            runGuarded(host.noMore ? null : host.onLoad)
    }
    function refresh() {
        runGuarded(host.onRefresh)
    }
    // Puts the focus on the current cell (the one that had it last), made if need be.
    function focusCurrent() {
        const view = host.gridView
        const index = Math.max(0, Math.min(view.count - 1, view.currentIndex))
        if (view.count === 0)
            return
        let cell = view.itemAtIndex(index)
        if (!cell) {
            view.positionViewAtIndex(index, GridView.Contain)
            cell = view.itemAtIndex(index)
        }
        if (cell)
            cell.forceActiveFocus(Qt.TabFocusReason)
    }

    interactive: true
    gridView.boundsBehavior: Flickable.DragOverBounds
    gridView.highlightFollowsCurrentItem: false
    // Arrows move the focus (spatial navigation); the grid's own index only follows it.
    gridView.keyNavigationEnabled: false
    Accessible.role: Accessible.List

    QtObject {
        id: internal
        property bool busy: false
        property bool pulled: false
        property var footer: null
    }

    // The index of the cell that holds `item` (a cell or a control inside one), or -1.
    function cellIndexOf(item) {
        const content = host.gridView.contentItem
        for (let p = item; p && p.parent; p = p.parent) {
            if (p.parent === content) {
                if (p === host.gridView.footerItem)
                    return -1
                return host.gridView.indexAt(p.x + p.width / 2, p.y + p.height / 2)
            }
        }
        return -1
    }

    Connections {
        target: host.Window.window
        ignoreUnknownSignals: true
        function onActiveFocusItemChanged() {
            const focused = host.Window.activeFocusItem
            if (!focused)
                return
            const index = host.cellIndexOf(focused)
            if (index < 0)
                return
            host.gridView.currentIndex = index
        }
    }

    Connections {
        target: host.gridView
        function onContentYChanged() {
            const view = host.gridView
            if (view.contentY < view.originY - 40 && view.dragging)
                internal.pulled = true
            // Within a pixel: rows of fractional height leave the end a hair short of it.
            const maxY = view.originY + Math.max(0, view.contentHeight - view.height)
            if (!view.dragging && !internal.busy && view.contentY >= maxY - 1 && view.contentY > view.originY && host.onLoad)
                host.loadNext()
        }
        function onDraggingChanged() {
            if (!host.gridView.dragging && internal.pulled) {
                internal.pulled = false
                host.refresh()
            }
        }
    }

    footer: LoadMoreFooter {
        visible: host.showFooter
        height: visible ? implicitHeight : 0
        width: host.availableWidth
        loading: host.loading
        noMore: host.noMore
        busy: internal.busy
        loadAction: () => host.runGuarded(host.onLoad)
        onFocusLeaving: host.focusCurrent()
        Component.onCompleted: internal.footer = this
        Component.onDestruction: if (internal.footer === this) internal.footer = null
    }

    BusyIndicator {
        objectName: "refreshIndicator"
        anchors.horizontalCenter: parent.horizontalCenter
        y: 40 - height / 2
        width: 36
        height: 36
        running: visible
        visible: internal.pulled || (internal.busy && host.gridView.contentY < host.gridView.originY)
    }
}
