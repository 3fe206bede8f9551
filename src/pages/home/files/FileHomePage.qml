import QtQuick
import Tavolen.Ui
import Tavolen.Pages

// The folder tab: under the tab's state, the breadcrumb with the mode button, the keyword field
// and the listing of the current folder.
PageStateView {
    id: page
    // The tab's focus reaches what the state view shows.
    focus: true
    objectName: "fileHomePage"
    property HomeCtr homeCtr: null
    property FileHomeCtr tabCtr: null
    readonly property bool tvMode: homeCtr ? homeCtr.tvMode : false
    pageState: tabCtr ? tabCtr.state : ({ status: 0 })
    retryAction: function () { if (page.tabCtr) page.tabCtr.loadLibraries() }
    emptyView: Component {
        HomeTabEmptyView { showImage: false; action: function () { if (page.homeCtr) page.homeCtr.openLibraryPage() } }
    }
    FocusScope {
        anchors.fill: parent
        focus: true
        FilePathBar {
            id: pathBar
            x: 18
            width: parent.width - 36
            ctr: page.tabCtr
        }
        FileKeywordFilterBar {
            id: filterBar
            anchors.top: pathBar.bottom
            x: 18
            width: parent.width - 36
            ctr: page.tabCtr
            tvMode: page.tvMode
        }
        FileListView {
            anchors.top: filterBar.bottom
            anchors.topMargin: 8
            anchors.bottom: parent.bottom
            x: 18
            width: parent.width - 36
            focus: true
            ctr: page.tabCtr
        }
    }
}
