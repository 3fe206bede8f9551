import QtQuick
import Tavolen.Ui
import Tavolen.Pages
import "HomeIcons.js" as HomeIcons

// The desktop frame's top row: the search box, the library switch, history and settings.
FocusScope {
    id: bar
    objectName: "homeSearchBar"
    property HomeCtr ctr: null
    readonly property alias searchBox: searchBox
    readonly property alias historyButton: historyButton
    readonly property alias settingButton: settingButton
    readonly property alias librarySwitch: librarySwitch
    implicitHeight: 56

    Row {
        id: row
        anchors.fill: parent
        anchors.margins: 10
        spacing: 0
        FocusButton {
            id: searchBox
            objectName: "homeSearchBox"
            focus: true
            radius: 8
            width: Math.min(420, row.width - tail.width - 20)
            height: 36
            accessibleName: qsTr("searchFomAllLibrary")
            tapAction: function () { if (bar.ctr) bar.ctr.openSearchPage(bar.ctr.currentTabName, "") }
            KeyNavigation.right: librarySwitch.firstControl ? librarySwitch.firstControl : historyButton
            RoundedBox {
                anchors.fill: parent
                radius: 8
                color: AppTheme.cardColor
                Row {
                    anchors.verticalCenter: parent.verticalCenter
                    x: 12
                    spacing: 4
                    PathIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 14
                        height: 14
                        path: HomeIcons.search
                        color: AppTheme.hintColor
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: qsTr("searchFomAllLibrary")
                        color: AppTheme.hintColor
                        font.pixelSize: AppTheme.bodyMedium
                    }
                }
            }
        }
        Item { width: row.width - searchBox.width - tail.width; height: 1 }
        Row {
            id: tail
            anchors.verticalCenter: parent.verticalCenter
            spacing: 16
            LibrarySwitchButton {
                id: librarySwitch
                anchors.verticalCenter: parent.verticalCenter
                ctr: bar.ctr
                visible: implicitWidth > 0
                KeyNavigation.left: searchBox
                KeyNavigation.right: historyButton
            }
            IconButton {
                id: historyButton
                objectName: "homeHistoryButton"
                radius: 10
                iconSize: 26
                iconPath: HomeIcons.history
                accessibleName: qsTr("history")
                tapAction: function () { if (bar.ctr) bar.ctr.openHistoryPage() }
                KeyNavigation.left: librarySwitch.lastControl ? librarySwitch.lastControl : searchBox
                KeyNavigation.right: settingButton
            }
            IconButton {
                id: settingButton
                objectName: "homeSettingButton"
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
