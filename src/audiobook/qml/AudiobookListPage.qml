import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Tavolen.Ui
import Tavolen.Audiobook
import "AudiobookIcons.js" as AudiobookIcons

// All books of one server library as a paged grid, with the filter button that opens the
// filter, sort and order sheet. The grid makes only the cells that show; pages are appended, so
// the focused cell and the scroll position stay while more arrive.
AppPage {
    id: page
    objectName: "audiobookListPage"
    readonly property AudiobookListCtr ctr: controller
    readonly property alias grid: grid
    readonly property alias filterButton: filterButton
    // The grid is its own scroll host (pull, load more).
    readonly property alias refreshList: grid

    function openFilterSheet() {
        const w = page.Window.window
        if (!w || !w.showAppDialog || !ctr)
            return null
        return w.showAppDialog(filterSheet, { accessibleName: qsTr("filter"), contentPadding: 0 })
    }

    header: AppTitleBar {
        title: ""
        showBack: page.StackView.index > 0
    }

    // The books load once the page is on screen.
    AfterFirstFrame {
        armed: page.ctr !== null
        onElapsed: page.ctr.onReady()
    }

    Component {
        id: filterSheet
        AudiobookFilterSheet { ctr: page.ctr }
    }

    Item {
        id: toolbar
        x: 18
        width: parent.width - 36
        height: 44
        FocusButton {
            id: filterButton
            objectName: "audiobookFilterButton"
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
                        width: 16
                        height: 16
                        path: AudiobookIcons.filterList
                        color: AppTheme.bodyColor
                    }
                }
            }
        }
    }

    PageStateView {
        id: stateView
        anchors.top: toolbar.bottom
        anchors.bottom: parent.bottom
        x: 18
        width: parent.width - 36
        focus: true
        pageState: page.ctr ? page.ctr.state : ({ status: 0 })
        retryAction: function () { if (page.ctr) page.ctr.retry() }

        RefreshGridView {
            id: grid
            objectName: "audiobookGrid"
            anchors.fill: parent
            loading: page.ctr ? page.ctr.loading : false
            noMore: page.ctr ? page.ctr.noMore : false
            onRefresh: function () { if (page.ctr) page.ctr.refresh() }
            onLoad: function () { if (page.ctr) page.ctr.loadMore() }
            itemWidth: 140
            childAspectRatio: 0.68
            model: page.ctr ? page.ctr.books : null
            delegate: AudiobookItemCell {
                required property var model
                ctr: page.ctr
                book: model.book
                width: GridView.view.cellContentWidth
                height: GridView.view.cellContentHeight
            }
        }
    }
}
