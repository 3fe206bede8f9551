import QtQuick
import Tavolen.Ui
import Tavolen.Pages

// One channel group of the chosen live library: the grid of its channels. The page attaches to
// the group's controller when it knows its tab, keeps it while it exists (so a group keeps its
// channels while other groups are shown) and detaches when it goes.
FocusScope {
    id: view
    objectName: "liveGroupView"
    property LiveHomeCtr liveCtr: null
    // The page's position in the group bar (set by the bar).
    property int tabIndex: -1
    // The group's position in the channel list: its id read as a number.
    readonly property int groupIndex: {
        if (!liveCtr || tabIndex < 0 || tabIndex >= liveCtr.groups.length)
            return -1
        const id = parseInt(liveCtr.groups[tabIndex].id, 10)
        return isNaN(id) ? -1 : id
    }
    property LiveGroupCtr ctr: null
    property string tag: ""
    readonly property alias grid: grid
    // The grid is its own scroll host (pull to refresh).
    readonly property alias refreshList: grid

    function attach() {
        if (ctr || !liveCtr || groupIndex < 0)
            return
        ctr = liveCtr.attachGroup(groupIndex)
        tag = ctr ? ctr.tag : ""
    }
    onGroupIndexChanged: attach()
    onLiveCtrChanged: attach()
    Component.onCompleted: attach()
    Component.onDestruction: if (liveCtr && tag !== "") liveCtr.detachGroup(tag)

    // The room of two lines of the cells' name font, Latin and CJK alike: measured once here,
    // not by every cell.
    Text {
        id: twoLines
        visible: false
        text: "Ag国\nAg国"
        font.pixelSize: AppTheme.bodyMedium
    }

    PageStateView {
        id: state
        anchors.fill: parent
        anchors.topMargin: 8
        pageState: view.ctr ? view.ctr.state : ({ status: 0 })
        retryAction: function () { if (view.ctr) view.ctr.loadChannels() }
        focus: true

        // The grid scrolls itself and makes only the cells near the screen: a group of
        // thousands of channels costs what one screen costs, and only those cells ask for logos.
        RefreshGridView {
            id: grid
            objectName: "channelGrid"
            x: 10
            width: parent.width - 20
            height: parent.height
            loading: view.ctr ? view.ctr.loading : false
            // The whole group is one page.
            noMore: true
            onRefresh: function () { if (view.ctr) view.ctr.loadChannels() }
            itemWidth: 180
            childAspectRatio: 0.94
            model: view.ctr ? view.ctr.channels : []
            delegate: LiveChannelCell {
                id: cell
                required property int index
                required property var modelData
                objectName: "liveChannelCell"
                channel: modelData
                nameRoom: twoLines.implicitHeight
                width: GridView.view.cellContentWidth
                height: GridView.view.cellContentHeight
                tapAction: function () { if (view.ctr) view.ctr.openChannel(cell.index) }
            }
        }
    }
}
