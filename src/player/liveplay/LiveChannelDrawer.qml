import QtQuick
import Tavolen.Ui
import Tavolen.Player

// The live player's channel drawer: groups, the channels of the chosen group and the sources of
// the chosen channel, side by side (2 : 3 : 2). It starts from the channel that plays; browsing
// groups plays nothing, a channel or source tap plays it and the drawer stays open. Made afresh
// each time the drawer opens. While the drawer shows the channel that plays, its source mark
// follows the source that plays (a failed source gives way to the next one).
Rectangle {
    id: drawer
    objectName: "liveChannelDrawer"

    property LivePlayerCtr controller: null
    // The width the drawer measures itself against; the window's by default.
    property real screenWidth: Window.window ? Window.window.width : 0
    // The space the system keeps at the top of the screen.
    property real topInset: 0
    // The drawer's own choice; it starts from the controller's when the drawer is made.
    property var groups: []
    property int groupIndex: 0
    property int channelIndex: 0
    property int sourceIndex: 0
    readonly property var groupNames: groups.map((g) => g.groupName)
    // The channels of the drawer's group, from the drawer's own list.
    readonly property var channelNames: groupIndex >= 0 && groupIndex < groups.length
                                        ? (groups[groupIndex].channels || []).map((c) => c.name) : []
    // One "route" entry per url of the drawer's channel, from the controller's list.
    readonly property var sourceLabels: sourceUrls(groupIndex, channelIndex).map((u, i) => qsTr("route") + (i + 1))
    readonly property alias groupList: groupList
    readonly property alias channelList: channelList
    readonly property alias sourceList: sourceList

    implicitWidth: Math.min(0.8 * screenWidth, 360)
    width: implicitWidth
    color: Qt.rgba(0, 0, 0, 200 / 255)

    function sourceUrls(g, c) {
        const live = controller ? controller.groups : []
        if (g < 0 || g >= live.length)
            return []
        const channels = live[g].channels || []
        return c >= 0 && c < channels.length ? (channels[c].urls || []) : []
    }

    // A group: its first channel and source are the drawer's; nothing plays.
    function selectGroup(i) {
        groupIndex = i
        channelIndex = 0
        sourceIndex = 0
    }

    // A channel of the drawer's group plays from its first source.
    function selectChannel(i) {
        channelIndex = i
        sourceIndex = 0
        if (controller)
            controller.playSource(0, groupIndex, i)
    }

    function selectSource(i) {
        sourceIndex = i
        if (controller)
            controller.playSource(i, groupIndex, channelIndex)
    }

    Connections {
        target: drawer.controller
        function onIndexesChanged() {
            const c = drawer.controller
            if (c.groupIndex === drawer.groupIndex && c.channelIndex === drawer.channelIndex)
                drawer.sourceIndex = c.sourceIndex
        }
    }

    Component.onCompleted: {
        if (!controller)
            return
        groups = controller.groups
        groupIndex = controller.groupIndex
        channelIndex = controller.channelIndex
        sourceIndex = controller.sourceIndex
    }

    // One entry of a list: its name in a light box, the selected one in the primary colour.
    component DrawerEntry: FocusButton {
        id: entry
        required property int index
        required property var modelData
        // The list's name, its selected index and its tap.
        property string listName
        property int selectedIndex: -1
        property var choose: null
        readonly property bool selected: index === selectedIndex
        objectName: listName + "Entry" + index
        width: ListView.view ? ListView.view.width : 0
        height: box.implicitHeight
        radius: 10
        accessibleName: modelData
        tapAction: () => { if (entry.choose) entry.choose(entry.index) }
        RoundedBox {
            id: box
            width: entry.width
            radius: 10
            color: Qt.rgba(1, 1, 1, 40 / 255)
            horizontalPadding: 6
            verticalPadding: 10
            Text {
                objectName: "drawerEntryText"
                width: box.width - 12
                horizontalAlignment: Text.AlignHCenter
                text: entry.modelData
                textFormat: Text.PlainText
                color: entry.selected ? AppTheme.primary : "white"
                font.pixelSize: AppTheme.bodyMedium
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
        }
    }

    Row {
        id: lists
        anchors.fill: parent
        anchors.topMargin: drawer.topInset + 10
        anchors.bottomMargin: 10
        anchors.leftMargin: 10
        anchors.rightMargin: 10
        spacing: 10
        readonly property real unit: Math.max(0, width - 2 * spacing) / 7

        ListView {
            id: groupList
            objectName: "liveGroupList"
            width: lists.unit * 2
            height: parent.height
            clip: true
            spacing: 4
            boundsBehavior: Flickable.StopAtBounds
            keyNavigationEnabled: false
            model: drawer.groupNames
            delegate: DrawerEntry {
                listName: "group"
                selectedIndex: drawer.groupIndex
                choose: (i) => drawer.selectGroup(i)
            }
        }
        ListView {
            id: channelList
            objectName: "liveChannelList"
            width: lists.unit * 3
            height: parent.height
            clip: true
            spacing: 4
            boundsBehavior: Flickable.StopAtBounds
            keyNavigationEnabled: false
            model: drawer.channelNames
            delegate: DrawerEntry {
                listName: "channel"
                selectedIndex: drawer.channelIndex
                choose: (i) => drawer.selectChannel(i)
            }
        }
        ListView {
            id: sourceList
            objectName: "liveSourceList"
            width: lists.unit * 2
            height: parent.height
            clip: true
            spacing: 4
            boundsBehavior: Flickable.StopAtBounds
            keyNavigationEnabled: false
            model: drawer.sourceLabels
            delegate: DrawerEntry {
                listName: "source"
                selectedIndex: drawer.sourceIndex
                choose: (i) => drawer.selectSource(i)
            }
        }
    }

    // Once the lists are made, each shows its selected entry and the selected channel takes focus.
    Timer {
        running: true
        interval: 0
        onTriggered: {
            groupList.positionViewAtIndex(drawer.groupIndex, ListView.Contain)
            channelList.positionViewAtIndex(drawer.channelIndex, ListView.Contain)
            sourceList.positionViewAtIndex(drawer.sourceIndex, ListView.Contain)
            const item = channelList.itemAtIndex(drawer.channelIndex) || groupList.itemAtIndex(drawer.groupIndex)
            if (item)
                item.forceActiveFocus()
        }
    }
}
