import QtQuick
import QtQuick.Controls
import Tavolen.Ui

// A vertical scroll host around `content` with pull-to-refresh at the top edge and a load-more
// footer. onRefresh and onLoad may answer a promise; the host is busy until it settles, and a
// pull or scroll to the end while busy starts nothing. A failing onLoad (a throw or a rejected
// promise) ends the busy state all the same, so the list stays usable.
Flickable {
    id: host

    property var onRefresh: null
    property var onLoad: null
    // The caller's own flags: it is loading the next page; there is nothing more to load.
    property bool loading: false
    property bool noMore: false
    property real padding: 0
    default property alias content: contentColumn.data
    // The host's own loading state (an end-of-list load or a refresh it started).
    readonly property bool busy: internal.busy
    readonly property alias loadMoreButton: footer.loadMoreButton
    readonly property alias loadingIndicator: footer.loadingIndicator
    readonly property alias footerText: footer.footerText

    // Starts `action` unless busy; the busy state ends however it ends.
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
        runGuarded(host.noMore ? null : host.onLoad)
    }

    function refresh() {
        runGuarded(host.onRefresh)
    }

    SpatialNavigator { id: arrows }

    QtObject {
        id: internal
        property bool busy: false
        property bool pulled: false
    }

    contentWidth: width
    contentHeight: column.height + 2 * padding
    flickableDirection: Flickable.VerticalFlick
    boundsBehavior: Flickable.DragOverBounds
    clip: true
    Accessible.role: Accessible.List

    // Reaching the end (the offset at or beyond the largest) loads the next page.
    onContentYChanged: {
        if (contentY < originY - 40 && dragging)
            internal.pulled = true
        const maxY = originY + Math.max(0, contentHeight - height)
        if (!dragging && !internal.busy && contentY >= maxY && contentY > originY && host.onLoad)
            loadNext()
    }
    onDraggingChanged: {
        if (!dragging && internal.pulled) {
            internal.pulled = false
            refresh()
        }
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

    Column {
        id: column
        x: host.padding
        y: host.padding
        width: host.width - 2 * host.padding

        Column {
            id: contentColumn
            width: parent.width
        }

        LoadMoreFooter {
            id: footer
            width: parent.width
            loading: host.loading
            noMore: host.noMore
            busy: internal.busy
            loadAction: () => host.runGuarded(host.onLoad)
            // The button went with the focus: back to the control above it.
            onFocusLeaving: arrows.moveInside(contentColumn, SpatialNavigator.Up)
        }
    }
}
