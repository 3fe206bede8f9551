import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Tavolen.Ui
import Tavolen.Pages
import "HomeIcons.js" as HomeIcons

// "/trend_list": the filter button and the discover grid, loaded page by page. The page can always
// be left; a back action that leaves it in place (another part refused it) reloads the list.
AppPage {
    id: page
    objectName: "trendListPage"
    readonly property TrendListCtr ctr: controller
    readonly property alias grid: grid
    readonly property alias filterButton: filterButton
    readonly property alias refreshList: refreshList
    leaveAllowed: true

    header: AppTitleBar {
        title: ""
        showBack: page.StackView.index > 0
    }

    function openFilterSheet() {
        const w = page.Window.window
        if (!w || !w.showAppDialog || !ctr)
            return null
        return w.showAppDialog(filterSheet, { accessibleName: qsTr("filter"), contentPadding: 0 })
    }

    Connections {
        target: page.Window.window
        ignoreUnknownSignals: true
        function onBackStayed(route) { if (route === "/trend_list" && page.ctr) page.ctr.refreshList() }
    }

    Component {
        id: filterSheet
        TrendFilterSheet { ctr: page.ctr }
    }

    FocusScope {
        anchors.fill: parent
        focus: true

        Item {
            id: bar
            x: 18
            width: parent.width - 36
            height: 44
            FocusButton {
                id: filterButton
                objectName: "filterButton"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                radius: 16
                accessibleName: qsTr("filter")
                tapAction: page.openFilterSheet
                RoundedBox {
                    radius: 16
                    color: AppTheme.cardColor
                    horizontalPadding: 12
                    verticalPadding: 6
                    Row {
                        spacing: 4
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: qsTr("filter")
                            color: AppTheme.bodyColor
                            font.pixelSize: AppTheme.bodyMedium
                        }
                        PathIcon {
                            anchors.verticalCenter: parent.verticalCenter
                            width: 18
                            height: 18
                            path: HomeIcons.filter
                            color: AppTheme.iconColor
                        }
                    }
                }
            }
        }

        PageStateView {
            id: state
            anchors.top: bar.bottom
            anchors.bottom: parent.bottom
            x: 18
            width: parent.width - 36
            pageState: page.ctr ? page.ctr.state : ({ status: 0 })
            retryAction: function () { if (page.ctr) page.ctr.refreshList() }
            focus: true

            RefreshListView {
                id: refreshList
                objectName: "trendListRefreshList"
                anchors.fill: parent
                loading: page.ctr ? page.ctr.loading : false
                noMore: page.ctr ? page.ctr.atEnd : false
                onRefresh: function () { if (page.ctr) page.ctr.refreshList() }
                onLoad: function () { if (page.ctr) page.ctr.loadMore() }

                ResponsiveGridView {
                    id: grid
                    objectName: "trendGrid"
                    width: refreshList.width
                    // The whole grid is laid out; the list around it scrolls.
                    height: Math.ceil(grid.gridView.count / grid.columns) * grid.gridView.cellHeight
                    interactive: false
                    itemWidth: 160
                    childAspectRatio: 0.6
                    model: page.ctr ? page.ctr.results : null
                    delegate: VideoItemCard {
                        id: card
                        readonly property int row: index
                        objectName: "videoCard"
                        item: model.item
                        width: GridView.view.cellContentWidth
                        height: GridView.view.cellContentHeight
                        tapAction: function () { if (page.ctr) page.ctr.openItem(card.row) }
                    }
                }
            }
        }
    }
}
