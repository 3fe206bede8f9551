import QtQuick
import Tavolen.Ui
import Tavolen.Player

// The live view and the channel drawer over the controller the test gives.
Rectangle {
    id: root
    width: 1000
    height: 560
    color: "#202020"
    property bool drawerOpen: false
    property bool showDrawer: false
    property LivePlayerCtr ctr: null
    readonly property alias view: view
    readonly property alias clock: clock
    readonly property Item drawer: drawerLoader.item

    SpatialNavigator { window: root.Window.window }
    PlayerClock { id: clock }

    LivePlayerView {
        id: view
        anchors.fill: parent
        controller: root.ctr
        drawerOpen: root.drawerOpen
    }

    Loader {
        id: drawerLoader
        active: root.showDrawer
        height: parent.height
        sourceComponent: LiveChannelDrawer { controller: root.ctr; screenWidth: root.width; height: root.height }
    }

    Component.onCompleted: view.overlay.gestures.clock = clock
}
