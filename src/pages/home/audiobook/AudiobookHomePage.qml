import QtQuick
import Tavolen.Ui
import Tavolen.Pages
import Tavolen.Audiobook

// The audiobook tab: one tab per library of the audiobookshelf server, each with its shelves and
// books, and the mini player of the book being listened to over the bottom.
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
        id: tabBar
        objectName: "audiobookTabBar"
        anchors.fill: parent
        anchors.bottomMargin: miniPlayer.shown ? miniPlayer.height + 10 : 0
        focus: true
        showPrevButton: true
        showNextButton: true
        titles: page.tabCtr ? page.tabCtr.serverLibraries.map(function (l) { return l.name }) : []
        pages: page.tabCtr ? page.tabCtr.serverLibraries.map(function () { return shelfPage }) : []
    }
    AudiobookMiniPlayer {
        id: miniPlayer
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 10
        service: page.tabCtr ? page.tabCtr.player : null
    }
    Component {
        id: shelfPage
        AudiobookLibraryView {
            readonly property var serverLibrary: page.tabCtr && tabIndex >= 0 ? page.tabCtr.serverLibraries[tabIndex] : null
            views: page.tabCtr ? page.tabCtr.libraryViews : null
            libraryId: page.tabCtr && page.tabCtr.currentLibrary.id ? page.tabCtr.currentLibrary.id : 0
            serverLibraryId: serverLibrary ? serverLibrary.id : ""
        }
    }
}
