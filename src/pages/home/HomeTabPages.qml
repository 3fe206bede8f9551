import QtQuick
import QtQuick.Layouts
import Tavolen.Ui
import Tavolen.Library
import Tavolen.Pages

// One page per tab of the list, in its order; only HomeCtr.jumpToTab changes the page shown.
// With no tab at all: an empty view whose button opens the home settings.
FocusScope {
    id: pages
    property HomeCtr ctr: null
    readonly property int count: ctr ? ctr.tabs.length : 0
    readonly property Item currentPage: stack.children.length > 0 && ctr ? stack.children[Math.min(ctr.pageIndex, stack.children.length - 1)] : null

    StackLayout {
        id: stack
        anchors.fill: parent
        visible: pages.count > 0
        currentIndex: pages.ctr ? pages.ctr.pageIndex : 0
        Repeater {
            model: pages.ctr ? pages.ctr.tabs : []
            delegate: Loader {
                id: tabLoader
                required property string modelData
                required property int index
                // A tab's page is made the first time it is shown and kept afterwards, so
                // the start-up pays for the first tab only.
                readonly property bool shown: pages.ctr !== null && index === pages.ctr.pageIndex
                property bool made: false
                onShownChanged: if (shown) made = true
                Component.onCompleted: if (shown) made = true
                focus: shown
                active: shown || made
                sourceComponent: {
                    switch (modelData) {
                    case "vod": return vodPage
                    case "live": return livePage
                    case "music": return musicPage
                    case "audiobook": return audiobookPage
                    case "folder": return filePage
                    case "library": return libraryPage
                    }
                    return historyPage
                }
                onLoaded: {
                    if (item && item.tabCtr !== undefined)
                        item.tabCtr = Qt.binding(function () { return pages.ctr ? pages.ctr.tabController(tabLoader.index) : null })
                }
            }
        }
    }
    HomeTabEmptyView {
        anchors.fill: parent
        visible: pages.count === 0
        focus: visible
        objectName: "homeNoTabs"
        buttonKey: "home"
        action: function () { if (pages.ctr) pages.ctr.openHomeSettingPage() }
    }

    Component { id: vodPage; VodHomePage { homeCtr: pages.ctr } }
    Component { id: livePage; LiveHomePage { homeCtr: pages.ctr } }
    Component { id: musicPage; MusicHomePage { homeCtr: pages.ctr } }
    Component { id: audiobookPage; AudiobookHomePage { homeCtr: pages.ctr } }
    Component { id: filePage; FileHomePage { homeCtr: pages.ctr } }
    Component {
        id: libraryPage
        LibraryPage {
            property LibraryCtr tabCtr: null
            routeName: "/home"
            controller: tabCtr
        }
    }
    Component {
        id: historyPage
        HistoryPage {
            property HistoryCtr tabCtr: null
            routeName: "/home"
            embedded: true
            controller: tabCtr
        }
    }
}
