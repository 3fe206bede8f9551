import QtQuick
import QtQuick.Window
import Tavolen.Ui
import Tavolen.Pages
import "HomeIcons.js" as HomeIcons

// One category of the chosen video library: the total, the filter button and the paged grid of
// posters. The page attaches to its grid controller when it knows its tab and detaches when it
// goes; a back action that leaves the home page in place reloads the grid.
FocusScope {
    id: view
    objectName: "categoryGridView"
    property VodHomeCtr vodCtr: null
    // The page's position in the category bar (set by the bar).
    property int tabIndex: -1
    property CategoryListCtr ctr: null
    property string tag: ""
    readonly property alias grid: grid
    readonly property alias filterButton: filterButton
    // The grid is its own scroll host (pull, load more).
    readonly property alias refreshList: grid

    function attach() {
        if (ctr || !vodCtr || tabIndex < 0)
            return
        ctr = vodCtr.attachCategoryList(tabIndex)
        tag = ctr ? ctr.tag : ""
    }
    onTabIndexChanged: attach()
    onVodCtrChanged: attach()
    Component.onCompleted: attach()
    Component.onDestruction: if (vodCtr && tag !== "") vodCtr.detachCategoryList(tag)

    function openFilterSheet() {
        const w = view.Window.window
        if (!w || !w.showAppDialog || !ctr)
            return null
        return w.showAppDialog(filterSheet, { accessibleName: qsTr("filter"), contentPadding: 0 })
    }

    Connections {
        target: view.Window.window
        ignoreUnknownSignals: true
        function onBackStayed(route) { if (route === "/home" && view.ctr) view.ctr.loadItems(true) }
    }

    Component {
        id: filterSheet
        VideoFilterSheet { ctr: view.ctr }
    }

    Item {
        id: header
        x: 18
        width: parent.width - 36
        height: 44
        Text {
            objectName: "totalText"
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            visible: text !== ""
            text: view.ctr ? view.ctr.totalText : ""
            textFormat: Text.PlainText
            color: AppTheme.bodyColor
            font.pixelSize: AppTheme.bodyMedium
        }
        FocusButton {
            id: filterButton
            objectName: "filterButton"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            visible: view.ctr !== null && view.ctr.filterGroups.length > 0
            radius: 16
            accessibleName: qsTr("filter")
            tapAction: view.openFilterSheet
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
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        x: 18
        width: parent.width - 36
        pageState: view.ctr ? view.ctr.state : ({ status: 0 })
        retryAction: function () { if (view.ctr) view.ctr.loadItems(true) }
        focus: true

        // The grid scrolls itself and makes only the cards that show.
        RefreshGridView {
            id: grid
            objectName: "categoryGrid"
            anchors.fill: parent
            loading: view.ctr ? view.ctr.loading : false
            noMore: view.ctr ? view.ctr.atEnd : false
            onRefresh: function () { if (view.ctr) view.ctr.loadItems(true) }
            onLoad: function () { if (view.ctr) view.ctr.loadItems(false) }
            itemWidth: 160
            childAspectRatio: 0.6
            model: view.ctr ? view.ctr.items : null
            delegate: VideoItemCard {
                id: card
                readonly property int row: index
                objectName: "videoCard"
                item: model.item
                width: GridView.view.cellContentWidth
                height: GridView.view.cellContentHeight
                headers: view.ctr ? view.ctr.imageHeaders : ({})
                tapAction: function () { if (view.ctr) view.ctr.openItem(card.row) }
            }
        }
    }
}
