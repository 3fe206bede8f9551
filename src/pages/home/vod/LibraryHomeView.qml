import QtQuick
import Tavolen.Ui
import Tavolen.Pages

// The "home" page of the video tab's current library: random picks, its media libraries, what to
// continue watching, the newest items per category and the server's counts. The page attaches to
// its overview controller when it is made and detaches when it goes; pulling the list down (or
// the retry of the empty view) refreshes it.
FocusScope {
    id: view
    objectName: "libraryHomeView"

    property VodHomeCtr vodCtr: null
    // The page's position in the category bar (set by the bar).
    property int tabIndex: -1
    property LibraryHomeCtr ctr: null
    property string tag: ""
    readonly property alias refreshList: refreshList

    function attach() {
        if (ctr || !vodCtr)
            return
        ctr = vodCtr.attachLibraryHome()
        tag = ctr ? ctr.tag : ""
    }
    onVodCtrChanged: attach()
    Component.onCompleted: attach()
    Component.onDestruction: if (vodCtr && tag !== "") vodCtr.detachLibraryHome(tag)

    PageStateView {
        anchors.fill: parent
        pageState: view.ctr ? view.ctr.state : ({ status: 0 })
        focus: true
        emptyView: Component {
            FocusButton {
                objectName: "overviewRetryButton"
                focus: true
                radius: 4
                accessibleName: qsTr("retry")
                tapAction: function () { if (view.ctr) view.ctr.refresh() }
                RoundedBox {
                    radius: 4
                    color: AppTheme.primary
                    horizontalPadding: 16
                    verticalPadding: 6
                    Text {
                        text: qsTr("retry")
                        color: "white"
                        font.pixelSize: 13
                    }
                }
            }
        }

        RefreshListView {
            id: refreshList
            objectName: "overviewRefreshList"
            anchors.fill: parent
            loading: false
            noMore: true
            onRefresh: function () { if (view.ctr) view.ctr.refresh() }

            RandomPicksBanner {
                width: refreshList.width
                ctr: view.ctr
            }
            MediaLibrarySection {
                width: refreshList.width
                vodCtr: view.vodCtr
            }
            ContinueWatchSection {
                width: refreshList.width
                ctr: view.ctr
            }
            LatestRowsSection {
                width: refreshList.width
                ctr: view.ctr
                vodCtr: view.vodCtr
                viewport: refreshList
            }
            ServerCountSection {
                width: refreshList.width
                ctr: view.ctr
            }
            Item { width: 1; height: 20 }
        }
    }
}
