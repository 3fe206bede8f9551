import QtQuick
import Tavolen.Ui
import Tavolen.Pages

// The video tab: its load state, then one tab per category of the chosen library.
PageStateView {
    id: page
    // The tab's focus reaches what the state view shows.
    focus: true
    objectName: "vodHomePage"
    property HomeCtr homeCtr: null
    property VodHomeCtr tabCtr: null
    pageState: tabCtr ? tabCtr.state : ({ status: 0 })
    // The retry comes back to the category the user was on.
    retryAction: function () { if (page.tabCtr) page.tabCtr.retry() }
    emptyView: Component {
        HomeTabEmptyView { showImage: false; action: function () { if (page.homeCtr) page.homeCtr.openLibraryPage() } }
    }
    ScrollTabBar {
        id: bar
        objectName: "vodCategoryBar"
        anchors.fill: parent
        focus: true
        showPrevButton: true
        showNextButton: true
        showMoreButton: true
        onCurrentIndexChanged: if (page.tabCtr) page.tabCtr.setShownCategory(currentIndex)
        titles: page.tabCtr ? page.tabCtr.categories.map(function (c) { return c.name }) : []
        pages: page.tabCtr ? page.tabCtr.categories.map(function (c) {
            return c.id === "home" ? overviewPage : c.id === "trend" ? trendPage : gridPage
        }) : []
    }
    // The controller moves the bar: a category tile or row, and tab 0 before another library.
    Connections {
        target: page.tabCtr
        function onTabAnimationRequested(index) { if (bar.controller) bar.controller.animateTo(index) }
        // The bar takes new titles on a later turn: go back once it has.
        function onCategoryRestoreRequested(index) {
            Qt.callLater(function () { if (bar.controller) bar.controller.animateTo(index) })
        }
    }
    // Every category of the library: its filtered grid.
    Component {
        id: gridPage
        CategoryGridView { vodCtr: page.tabCtr }
    }
    // The library overview.
    Component {
        id: overviewPage
        LibraryHomeView { vodCtr: page.tabCtr }
    }
    // The trend rows.
    Component {
        id: trendPage
        TrendView { vodCtr: page.tabCtr }
    }
}
