import QtQuick
import Tavolen.Ui
import Tavolen.Pages

// The video tab: its load state, then one tab per category of the chosen library.
PageStateView {
    id: page
    objectName: "vodHomePage"
    property HomeCtr homeCtr: null
    property VodHomeCtr tabCtr: null
    pageState: tabCtr ? tabCtr.state : ({ status: 0 })
    retryAction: function () { if (page.tabCtr) page.tabCtr.loadLibraries() }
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
        titles: page.tabCtr ? page.tabCtr.categories.map(function (c) { return c.name }) : []
        pages: page.tabCtr ? page.tabCtr.categories.map(function (c) {
            return c.id === "home" ? overviewPage : c.id === "trend" ? trendPage : gridPage
        }) : []
    }
    // The controller moves the bar: a category tile or row, and tab 0 before another library.
    Connections {
        target: page.tabCtr
        function onTabAnimationRequested(index) { if (bar.controller) bar.controller.animateTo(index) }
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
