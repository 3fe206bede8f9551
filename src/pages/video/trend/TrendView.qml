import QtQuick
import Tavolen.Ui
import Tavolen.Pages

// The trend page of the video tab: the banner and the eight trend rows. The page attaches to the
// one trend controller when it is made and detaches when it goes; the rows keep their videos while
// other category tabs are shown. Pulling down or the retry refreshes every row.
FocusScope {
    id: view
    objectName: "trendView"
    property VodHomeCtr vodCtr: null
    property int tabIndex: -1
    property TrendCtr ctr: null
    readonly property alias banner: banner
    readonly property alias refreshList: refreshList
    readonly property alias rows: rowRepeater

    function attach() {
        if (ctr || !vodCtr)
            return
        ctr = vodCtr.attachTrend()
    }
    onVodCtrChanged: attach()
    Component.onCompleted: attach()
    Component.onDestruction: if (vodCtr && ctr) vodCtr.detachTrend()

    PageStateView {
        anchors.fill: parent
        pageState: view.ctr ? view.ctr.state : ({ status: 0 })
        retryAction: function () { if (view.ctr) view.ctr.refresh() }
        focus: true

        RefreshListView {
            id: refreshList
            objectName: "trendRefreshList"
            anchors.fill: parent
            loading: false
            noMore: true
            onRefresh: function () { if (view.ctr) view.ctr.refresh() }

            Column {
                width: refreshList.width
                spacing: 10
                TrendBanner {
                    id: banner
                    width: parent.width
                    ctr: view.ctr
                }
                Repeater {
                    id: rowRepeater
                    model: view.ctr ? view.ctr.rows : []
                    delegate: TrendRowSection {
                        required property var modelData
                        width: parent ? parent.width : 0
                        ctr: view.ctr
                        row: modelData.row
                        titleKey: modelData.titleKey
                        items: modelData.items
                    }
                }
                Item { width: 1; height: 20 }
            }
        }
    }
}
