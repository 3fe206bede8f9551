import QtQuick
import Tavolen.Ui
import Tavolen.Audiobook

// One server library of the audiobook tab: its shelves, then its first books with "more". The
// view attaches to its controller when it is made and detaches when it goes; the tab pager keeps
// it (and so its lists) while another tab page is shown. A pull-down loads again.
FocusScope {
    id: view
    objectName: "audiobookLibraryView"

    property AudiobookLibraryViews views: null
    property int libraryId: 0
    property string serverLibraryId: ""
    // The page's position in the tab bar (set by the bar).
    property int tabIndex: -1
    property AudiobookHomeCtr ctr: null
    property string tag: ""
    readonly property alias refreshList: refreshList

    function attach() {
        if (ctr || !views || libraryId <= 0 || serverLibraryId === "")
            return
        ctr = views.attach(libraryId, serverLibraryId)
        tag = ctr ? ctr.tag : ""
    }
    onViewsChanged: attach()
    onLibraryIdChanged: attach()
    onServerLibraryIdChanged: attach()
    Component.onCompleted: attach()
    Component.onDestruction: if (views && tag !== "") views.detach(tag)
    // The shelves load once the view is on screen.
    AfterFirstFrame {
        armed: view.ctr !== null
        onElapsed: view.ctr.onReady()
    }

    PageStateView {
        anchors.fill: parent
        focus: true
        pageState: view.ctr ? view.ctr.state : ({ status: 0 })

        RefreshListView {
            id: refreshList
            objectName: "audiobookRefreshList"
            anchors.fill: parent
            loading: false
            noMore: true
            onRefresh: function () { if (view.ctr) view.ctr.loadData() }

            Repeater {
                model: view.ctr ? view.ctr.shelves : []
                delegate: AudiobookShelfSection {
                    required property var modelData
                    width: refreshList.width
                    title: modelData.label
                    books: modelData.books
                    openAction: function (id) { if (view.ctr) view.ctr.openBook(id) }
                }
            }
            AudiobookShelfSection {
                objectName: "audiobookAllBooks"
                width: refreshList.width
                title: qsTr("audiobook")
                moreText: qsTr("more")
                moreAction: function () { if (view.ctr) view.ctr.openMore() }
                books: view.ctr ? view.ctr.books : []
                openAction: function (id) { if (view.ctr) view.ctr.openBook(id) }
            }
            Item { width: 1; height: 50 }
        }
    }
}
