import QtQuick
import Tavolen.Ui
import Tavolen.Pages

// The TV frame: the title row with the tab chips above the tab pages; no side bar.
FocusScope {
    id: body
    objectName: "homeTvBody"
    property HomeCtr ctr: null
    readonly property alias titleBar: title
    readonly property alias tabPages: tabPages
    Rectangle {
        anchors.fill: parent
        color: AppTheme.pageBackground
    }
    Column {
        anchors.fill: parent
        HomeTitleBar {
            id: title
            width: parent.width
            ctr: body.ctr
            focus: true
            // Not KeyNavigation: its implied way back up would take every Up of the pages.
            // Down enters the page below where it lies under the control, in visual order.
            Keys.onDownPressed: if (!arrows.moveInside(tabPages, SpatialNavigator.Down)) tabPages.forceActiveFocus()
        }
        HomeTabPages {
            id: tabPages
            width: parent.width
            height: parent.height - title.height
            ctr: body.ctr
            // Up leaves the pages only at their top edge.
            // Down never leaves them (below lies only the window's edge); from a bar at their
            // top it enters them even where a control outside lies nearer.
            Keys.onDownPressed: function (event) {
                if (arrows.staysInside(tabPages, SpatialNavigator.Down))
                    event.accepted = false
                else
                    arrows.moveInside(tabPages, SpatialNavigator.Down)
            }
            Keys.onUpPressed: function (event) {
                if (arrows.staysInside(tabPages, SpatialNavigator.Up))
                    event.accepted = false
                else
                    title.forceActiveFocus()
            }
        }
        SpatialNavigator { id: arrows }
    }
}
