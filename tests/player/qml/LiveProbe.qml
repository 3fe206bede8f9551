import QtQuick
import Tavolen.Ui
import Tavolen.Player

// The live view and the channel drawer over a stand-in controller that records what it is asked.
Rectangle {
    id: root
    width: 1000
    height: 560
    color: "#202020"
    property bool drawerOpen: false
    property bool tvMode: false
    property bool showDrawer: false
    readonly property alias view: view
    readonly property alias ctr: ctr
    readonly property alias clock: clock
    readonly property Item drawer: drawerLoader.item

    SpatialNavigator { window: root.Window.window }
    PlayerClock { id: clock }

    QtObject {
        id: ctr
        property var calls: []
        property var player: null
        property int groupIndex: 1
        property int channelIndex: 2
        property int sourceIndex: 0
        property var groups: [
            { groupName: "央视", channels: [{ name: "CCTV-1", cover: "", urls: ["u0", "u1", "u2"] },
                                           { name: "CCTV-2", cover: "", urls: ["u3"] }] },
            { groupName: "卫视", channels: [{ name: "湖南卫视", cover: "", urls: ["u4"] },
                                           { name: "浙江卫视", cover: "", urls: ["u5", "u6"] },
                                           { name: "东方卫视", cover: "", urls: ["u7", "u8"] }] },
            { groupName: "空", channels: [] },
        ]
        readonly property int groupCount: groups.length
        readonly property string title: groups[groupIndex].groupName + " - " + groups[groupIndex].channels[channelIndex].name
        property string resolutionText: "1280x720"
        property bool hasProgramme: false
        property var currentProgramme: null
        property bool hasEpg: false
        property var currentEpg: null
        property var videoCache: null
        readonly property bool tvMode: root.tvMode
        function playNextChannel() { calls = calls.concat([["next"]]) }
        function playPreviousChannel() { calls = calls.concat([["previous"]]) }
        function playSource(s, g, c) { calls = calls.concat([["playSource", s, g, c]]) }
        function liveInfo() { return { name: "null", cover: "", sections: [] } }
    }

    LivePlayerView {
        id: view
        anchors.fill: parent
        controller: ctr
        drawerOpen: root.drawerOpen
    }

    Loader {
        id: drawerLoader
        active: root.showDrawer
        height: parent.height
        sourceComponent: LiveChannelDrawer { controller: ctr; screenWidth: root.width; height: root.height }
    }

    Component.onCompleted: view.overlay.gestures.clock = clock
}
