import QtQuick
import Tavolen.Ui
import Tavolen.Pages

// The live tab: its load state, then one tab per channel group.
PageStateView {
    id: page
    // The tab's focus reaches what the state view shows.
    focus: true
    objectName: "liveHomePage"
    property HomeCtr homeCtr: null
    property LiveHomeCtr tabCtr: null
    pageState: tabCtr ? tabCtr.state : ({ status: 0 })
    retryAction: function () { if (page.tabCtr) page.tabCtr.loadLibraries() }
    emptyView: Component {
        HomeTabEmptyView { showImage: false; action: function () { if (page.homeCtr) page.homeCtr.openLibraryPage() } }
    }
    ScrollTabBar {
        id: bar
        anchors.fill: parent
        focus: true
        showPrevButton: true
        showNextButton: true
        showMoreButton: true
        titles: page.tabCtr ? page.tabCtr.groups.map(function (g) { return g.name }) : []
        pages: page.tabCtr ? page.tabCtr.groups.map(function () { return groupPage }) : []
    }
    // Every group of the list: its channel grid.
    Component {
        id: groupPage
        LiveGroupView { liveCtr: page.tabCtr }
    }
}
