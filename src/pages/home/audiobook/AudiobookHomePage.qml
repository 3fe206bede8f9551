import QtQuick
import Tavolen.Ui
import Tavolen.Pages

// The audiobook tab: one tab per library of the audiobookshelf server.
PageStateView {
    id: page
    // The tab's focus reaches what the state view shows.
    focus: true
    objectName: "audiobookHomePage"
    property HomeCtr homeCtr: null
    property AudiobookTabCtr tabCtr: null
    pageState: tabCtr ? tabCtr.state : ({ status: 0 })
    retryAction: function () { if (page.tabCtr) page.tabCtr.selectLibrary(page.tabCtr.currentLibrary.id) }
    emptyView: Component {
        HomeTabEmptyView { showImage: false; action: function () { if (page.homeCtr) page.homeCtr.openLibraryPage() } }
    }
    ScrollTabBar {
        anchors.fill: parent
        focus: true
        showPrevButton: true
        showNextButton: true
        titles: page.tabCtr ? page.tabCtr.serverLibraries.map(function (l) { return l.name }) : []
        pages: page.tabCtr ? page.tabCtr.serverLibraries.map(function () { return shelfPage }) : []
    }
    // The shelves and the mini player come with the audiobook pages.
    Component { id: shelfPage; Item {} }
}
