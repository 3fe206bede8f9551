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
            KeyNavigation.down: tabPages
        }
        HomeTabPages {
            id: tabPages
            width: parent.width
            height: parent.height - title.height
            ctr: body.ctr
            KeyNavigation.up: title
        }
    }
}
