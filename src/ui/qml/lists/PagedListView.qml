import QtQuick
import QtQuick.Controls
import Tavolen.Ui

// A paged vertical list that scrolls itself, the list counterpart of RefreshGridView: rows are
// made only where they show (plus the cache buffer), so a folder of thousands costs what one
// screen costs, with pull-to-refresh at the top edge and the load-more footer after the last
// row. onRefresh and onLoad may answer a promise; the host is busy until it settles, and a pull
// or a load while busy starts nothing. A failing action (a throw or a rejected promise) ends the
// busy state all the same.
//
// Pages are inserted rows: the rows already made stay, with the focus and the scroll position.
// The list's current index follows the focused row, so the view keeps that row while it scrolls,
// and the focus goes back to it when the load-more button it went to hides.
ListView {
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
    // Puts the focus on the current row (the one that had it last), made if need be.
    function focusCurrent() {
        if (host.count === 0)
            return
        const index = Math.max(0, Math.min(host.count - 1, host.currentIndex))
        let row = host.itemAtIndex(index)
        if (!row) {
            host.positionViewAtIndex(index, ListView.Contain)
            row = host.itemAtIndex(index)
        }
        if (row)
            row.forceActiveFocus(Qt.TabFocusReason)
    }
    // The index of the row that holds `item` (a row or a control inside one), or -1.
    function rowIndexOf(item) {
        for (let p = item; p && p.parent; p = p.parent) {
            if (p.parent === host.contentItem) {
                if (p === host.footerItem || p === host.headerItem)
                    return -1
                return host.indexAt(p.x + p.width / 2, p.y + p.height / 2)
            }
        }
        return -1
    }

    clip: true
    cacheBuffer: 500
    boundsBehavior: Flickable.DragOverBounds
    highlightFollowsCurrentItem: false
    // Arrows move the focus (spatial navigation); the list's own index only follows it.
    keyNavigationEnabled: false
    activeFocusOnTab: false
    reuseItems: false
    Accessible.role: Accessible.List
    ScrollBar.vertical: ScrollBar { policy: host.contentHeight > host.height ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff }

    QtObject {
        id: internal
        property bool busy: false
        property bool pulled: false
        property var footer: null
    }

    Connections {
        target: host.Window.window
        ignoreUnknownSignals: true
        function onActiveFocusItemChanged() {
            const focused = host.Window.activeFocusItem
            if (!focused)
                return
            const index = host.rowIndexOf(focused)
            if (index >= 0)
                host.currentIndex = index
        }
    }

    onContentYChanged: {
        if (contentY < originY - 40 && dragging)
            internal.pulled = true
        // Within a pixel: rows of fractional height leave the end a hair short of it.
        const maxY = originY + Math.max(0, contentHeight - height)
        if (!dragging && !internal.busy && contentY >= maxY - 1 && contentY > originY && host.onLoad)
            host.loadNext()
    }
    onDraggingChanged: {
        if (!dragging && internal.pulled) {
            internal.pulled = false
            host.refresh()
        }
    }

    footer: LoadMoreFooter {
        visible: host.showFooter
        height: visible ? implicitHeight : 0
        width: host.width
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
        parent: host
        anchors.horizontalCenter: parent.horizontalCenter
        y: 40 - height / 2
        width: 36
        height: 36
        running: visible
        visible: internal.pulled || (internal.busy && host.contentY < host.originY)
    }
}
