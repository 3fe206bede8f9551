import QtQuick
import Tavolen.Ui
import Tavolen.Pages
import "HomeIcons.js" as HomeIcons

// The TV frame's title row: the app name, the library switch, the tab chips, then search,
// history and settings.
FocusScope {
    id: bar
    objectName: "homeTitleBar"
    property HomeCtr ctr: null
    readonly property alias tabStrip: strip
    readonly property alias searchButton: searchButton
    readonly property alias librarySwitch: librarySwitch
    implicitHeight: 56

    Row {
        id: row
        anchors.fill: parent
        anchors.topMargin: 10
        anchors.bottomMargin: 10
        spacing: 6
        Item { width: 1; height: 1 }
        Text {
            id: appName
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("app_name")
            color: AppTheme.titleColor
            font.pixelSize: AppTheme.titleMedium
        }
        LibrarySwitchButton {
            id: librarySwitch
            anchors.verticalCenter: parent.verticalCenter
            ctr: bar.ctr
            visible: implicitWidth > 0
        }
        HomeTabStrip {
            id: strip
            anchors.verticalCenter: parent.verticalCenter
            width: Math.max(100, bar.width - appName.implicitWidth - librarySwitch.implicitWidth - buttons.width - 48)
            ctr: bar.ctr
        }
        Row {
            id: buttons
            anchors.verticalCenter: parent.verticalCenter
            spacing: 10
            IconButton {
                id: searchButton
                objectName: "tvSearchButton"
                radius: 10
                iconSize: 26
                iconPath: HomeIcons.search
                accessibleName: qsTr("search")
                tapAction: function () { if (bar.ctr) bar.ctr.openSearchPage(bar.ctr.currentTabName, "") }
                // The chips' list, a focus scope, gives the focus to the current chip.
                KeyNavigation.left: strip.listView
                KeyNavigation.right: historyButton
            }
            IconButton {
                id: historyButton
                radius: 10
                iconSize: 26
                iconPath: HomeIcons.history
                accessibleName: qsTr("history")
                tapAction: function () { if (bar.ctr) bar.ctr.openHistoryPage() }
                KeyNavigation.left: searchButton
                KeyNavigation.right: settingButton
            }
            IconButton {
                id: settingButton
                radius: 10
                iconSize: 26
                iconPath: HomeIcons.settings
                accessibleName: qsTr("setting")
                tapAction: function () { if (bar.ctr) bar.ctr.openSettingPage() }
                KeyNavigation.left: historyButton
            }
        }
    }
}
