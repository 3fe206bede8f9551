import QtQuick
import Tavolen.Ui

// The layout of the three result views: on the left the libraries that answered, in the order
// of their answers; a divider; on the right one page per library, of which only the selected one
// shows. Only the list changes the page: it cannot be dragged, and arrows stay on it.
FocusScope {
    id: layout
    // One row per library that answered (a search result model: libraryName, imageHeaders and
    // the kind's lists).
    property var results: null
    // The page of one row; it gets `record` (the row's roles) and `pageIndex` (its row).
    property Component pageComponent: null
    // The library entry shown selected and its page.
    property int selectedIndex: 0
    readonly property int count: results ? results.count : 0
    readonly property alias libraryList: libraryList

    // Another list (a new answer or a new search) starts again at its first library.
    function restart() {
        if (selectedIndex === 0)
            return
        // The page that had focus goes: the focus moves to the first entry.
        const inside = layout.activeFocus
        selectedIndex = 0
        if (inside)
            Qt.callLater(layout.focusEntry, 0)
    }
    Connections {
        target: layout.results
        function onRowsInserted() { layout.restart() }
        function onRowsRemoved() { layout.restart() }
        function onModelReset() { layout.restart() }
    }

    function select(index) {
        if (index < 0 || index >= count)
            return
        selectedIndex = index
    }

    function focusEntry(index) {
        libraryList.positionViewAtIndex(index, ListView.Contain)
        const entry = libraryList.itemAtIndex(index)
        if (entry)
            entry.forceActiveFocus()
    }

    ListView {
        id: libraryList
        objectName: "searchLibraryList"
        width: 130
        height: parent.height
        topMargin: 10
        bottomMargin: 10
        leftMargin: 8
        rightMargin: 8
        spacing: 6
        clip: true
        focus: true
        keyNavigationEnabled: false
        boundsBehavior: Flickable.StopAtBounds
        model: layout.results
        delegate: FocusButton {
            id: entry
            required property int index
            required property string libraryName
            readonly property string name: libraryName
            objectName: "searchLibraryEntry"
            width: ListView.view.width - 16
            height: 44
            radius: 10
            focus: index === layout.selectedIndex
            accessibleName: name
            tapAction: function () { layout.select(entry.index) }
            RoundedBox {
                anchors.fill: parent
                radius: 10
                color: AppTheme.cardColor
                Text {
                    anchors.fill: parent
                    anchors.margins: 6
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    text: entry.name
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    color: entry.index === layout.selectedIndex ? AppTheme.accent : AppTheme.bodyColor
                    font.pixelSize: AppTheme.bodyMedium
                }
            }
        }
    }

    Rectangle {
        objectName: "searchResultDivider"
        x: libraryList.width
        width: 1
        height: parent.height
        color: AppTheme.dividerColor
    }

    SpatialNavigator { id: arrows }

    // The pager: a page per record, stacked; only the selected one is shown and takes focus. A
    // page is made when first shown and kept, so that it keeps its place while another shows.
    Item {
        id: pager
        objectName: "searchResultPager"
        x: libraryList.width + 1
        width: parent.width - x
        height: parent.height
        clip: true
        // Left from the page's edge goes back to its library's entry, not the nearest one.
        Keys.onLeftPressed: (event) => {
            if (arrows.staysInside(pager, SpatialNavigator.Left)) {
                event.accepted = false
                return
            }
            layout.focusEntry(layout.selectedIndex)
        }
        Repeater {
            model: layout.results
            delegate: Loader {
                required property int index
                required property var model
                property bool made: false
                width: pager.width
                height: pager.height
                visible: index === layout.selectedIndex
                active: visible || made
                sourceComponent: layout.pageComponent
                onLoaded: {
                    made = true
                    item.record = Qt.binding(() => model)
                    item.pageIndex = index
                }
            }
        }
    }
}
