import QtQuick
import QtQuick.Window
import Tavolen.Ui
import Tavolen.Library
import Tavolen.Pages
import "HomeIcons.js" as HomeIcons

// The current tab's library switch: its type button (opens the chooser) and its refresh button.
// Nothing without tabs or before a library is chosen; only refresh on the history tab; an empty
// 26 x 26 box on the library tab.
FocusScope {
    id: sw
    objectName: "librarySwitchButton"
    property HomeCtr ctr: null
    readonly property string tab: ctr ? ctr.currentTabName : ""
    // The current tab's controller as the kind of tab it is; null on the other kinds.
    readonly property HomeTabCtr tabCtr: ctr && ctr.currentLibraryKind > 0 ? ctr.currentTabController : null
    readonly property MusicHomeCtr musicCtr: ctr && ctr.currentTabName === "music" ? ctr.currentTabController : null
    readonly property HistoryCtr historyCtr: ctr && ctr.currentTabName === "history" ? ctr.currentTabController : null
    readonly property bool hasLibrary: tabCtr !== null && tabCtr.currentLibraryName !== ""
    readonly property alias typeButton: typeButton
    readonly property alias refreshButton: refreshButton
    // The switch's controls that show, first and last in the row (null when none shows).
    readonly property Item firstControl: typeButton.visible ? typeButton : refreshButton.visible ? refreshButton : null
    readonly property Item lastControl: refreshButton.visible ? refreshButton : typeButton.visible ? typeButton : null

    implicitWidth: tab === "" ? 0 : tab === "library" ? 26 : hasLibrary ? 26 + 16 + 26 : tab === "history" ? 26 : 0
    implicitHeight: implicitWidth > 0 ? 26 : 0

    function openChooser() {
        const w = sw.Window.window
        if (!w || !w.showAppDialog || !tabCtr)
            return null
        return w.showAppDialog(chooserComponent, {})
    }
    function choose(id) {
        if (musicCtr)
            musicCtr.switchLibrary(id)
        else if (tabCtr)
            tabCtr.selectLibrary(id)
    }

    Row {
        spacing: 16
        FocusButton {
            id: typeButton
            objectName: "libraryTypeButton"
            visible: sw.hasLibrary
            width: 26
            height: 26
            radius: 20
            focus: visible
            accessibleName: sw.hasLibrary ? sw.tabCtr.currentLibraryName : ""
            tapAction: function () { sw.openChooser() }
            KeyNavigation.right: refreshButton.visible ? refreshButton : null
            Rectangle {
                anchors.fill: parent
                radius: 13
                color: "transparent"
                border.width: 1
                border.color: AppTheme.bodyColor
                LibraryTypeIcon {
                    anchors.centerIn: parent
                    size: 16
                    source: sw.hasLibrary ? sw.tabCtr.currentLibrary.icon : ""
                }
            }
        }
        FocusButton {
            id: refreshButton
            objectName: "libraryRefreshButton"
            visible: sw.hasLibrary || sw.tab === "history"
            width: 26
            height: 26
            radius: 20
            focus: visible && !typeButton.visible
            KeyNavigation.left: typeButton.visible ? typeButton : null
            accessibleName: qsTr("refresh")
            tapAction: function () {
                if (sw.historyCtr)
                    sw.historyCtr.loadPage(1)
                else if (sw.tabCtr)
                    sw.tabCtr.loadLibraries()
            }
            Rectangle {
                anchors.fill: parent
                radius: 13
                color: "transparent"
                border.width: 1
                border.color: AppTheme.bodyColor
                PathIcon {
                    anchors.centerIn: parent
                    width: 16
                    height: 16
                    path: HomeIcons.refresh
                    color: AppTheme.iconColor
                }
            }
        }
    }
    Component {
        id: chooserComponent
        LibraryChooserDialog {
            kind: sw.ctr ? sw.ctr.currentLibraryKind : 0
            libraries: sw.tabCtr ? sw.tabCtr.libraryMaps() : []
            currentLibrary: sw.tabCtr ? { id: sw.tabCtr.currentLibrary.id } : null
            selectAction: function (library) { sw.choose(library.id) }
        }
    }
}
