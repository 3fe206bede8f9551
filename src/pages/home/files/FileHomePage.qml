import QtQuick
import QtQuick.Window
import Tavolen.Ui
import Tavolen.Pages

// The folder tab: under the tab's state, the breadcrumb with the mode button, the keyword field
// and the listing of the current folder. Back goes up one folder, with the focus on the folder
// it came from; only at the library's root does it do what Back does on the home page.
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
    // The window's Back reaches the home page last (nothing else was open to close): it stays on
    // the home page, and while this tab shows, it climbs the breadcrumb.
    Connections {
        target: page.Window.window
        ignoreUnknownSignals: true
        function onBackStayed(route) {
            if (route !== "/home" || !page.visible || !page.tabCtr || page.status <= 2)
                return
            page.tabCtr.goUp()
        }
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
            id: listView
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
