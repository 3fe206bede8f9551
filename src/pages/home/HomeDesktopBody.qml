import QtQuick
import Tavolen.Ui
import Tavolen.Pages
import "HomeIcons.js" as HomeIcons

// The desktop frame: the side navigation bar (80 collapsed, 130 extended, 300 ms), and the
// search bar above the tab pages. The bar's selection and the current index follow each other.
FocusScope {
    id: body
    objectName: "homeDesktopBody"
    property HomeCtr ctr: null
    // The side bar's controller: selected index and whether it is extended.
    property int selectedIndex: 0
    property bool extended: false
    readonly property alias sideBar: side
    readonly property alias sideItems: items
    readonly property alias toggleButton: toggle
    readonly property alias searchBar: search
    readonly property alias tabPages: tabPages

    // Listener on the side bar: a new selection jumps the pages.
    onSelectedIndexChanged: if (ctr && ctr.currentIndex !== selectedIndex) ctr.jumpToTab(selectedIndex)
    // Watcher on the current index.
    Connections {
        target: body.ctr
        function onCurrentIndexChanged() {
            if (body.selectedIndex !== body.ctr.currentIndex)
                body.selectedIndex = body.ctr.currentIndex
        }
    }

    // Asked where an arrow would lead; moving focus is the window's navigator's work.
    SpatialNavigator { id: arrows }

    Rectangle {
        anchors.fill: parent
        color: AppTheme.pageBackground
    }
    Row {
        anchors.fill: parent
        RoundedBox {
            id: side
            objectName: "homeSideBar"
            width: body.extended ? 130 : 80
            height: parent.height
            radius: 10
            color: AppTheme.cardColor
            Behavior on width { NumberAnimation { duration: 300 } }
            FocusScope {
                id: sideScope
                anchors.fill: parent
                focus: true
                Column {
                    width: parent.width
                    spacing: 6
                    Item { width: 1; height: 10 }
                    Image {
                        objectName: "homeLogo"
                        anchors.horizontalCenter: parent.horizontalCenter
                        source: "qrc:/assets/images/logo.svg"
                        height: body.extended ? 70 : 50
                        width: height
                        sourceSize.width: 140
                        sourceSize.height: 140
                        fillMode: Image.PreserveAspectFit
                        Behavior on height { NumberAnimation { duration: 300 } }
                    }
                    Item { width: 1; height: 10 }
                    Repeater {
                        id: items
                        model: body.ctr ? body.ctr.tabs : []
                        delegate: FocusButton {
                            id: item
                            required property string modelData
                            required property int index
                            readonly property bool selected: index === body.selectedIndex
                            objectName: "sideItem_" + modelData
                            anchors.horizontalCenter: parent.horizontalCenter
                            width: side.width - 12
                            height: body.extended ? 44 : 56
                            radius: 10
                            focus: selected
                            accessibleName: label.text
                            tapAction: function () { body.selectedIndex = item.index }
                            KeyNavigation.up: index > 0 ? items.itemAt(index - 1) : null
                            KeyNavigation.down: index < items.count - 1 ? items.itemAt(index + 1) : toggle
                            KeyNavigation.right: search
                            RoundedBox {
                                anchors.fill: parent
                                radius: 10
                                color: item.selected ? AppTheme.primary : "transparent"
                                Grid {
                                    anchors.centerIn: parent
                                    columns: body.extended ? 2 : 1
                                    spacing: body.extended ? 8 : 2
                                    horizontalItemAlignment: Grid.AlignHCenter
                                    verticalItemAlignment: Grid.AlignVCenter
                                    PathIcon {
                                        width: 22
                                        height: 22
                                        path: HomeIcons.tab(item.modelData)
                                        color: item.selected ? "white" : AppTheme.iconColor
                                    }
                                    Text {
                                        id: label
                                        width: body.extended ? 60 : 48
                                        horizontalAlignment: Text.AlignHCenter
                                        text: qsTr(item.modelData)
                                        color: item.selected ? "white" : AppTheme.bodyColor
                                        font.pixelSize: AppTheme.bodySmall
                                    }
                                }
                            }
                        }
                    }
                }
                IconButton {
                    id: toggle
                    objectName: "homeSideToggle"
                    anchors.bottom: parent.bottom
                    anchors.bottomMargin: 12
                    anchors.horizontalCenter: parent.horizontalCenter
                    iconPath: body.extended ? HomeIcons.back : HomeIcons.forward
                    accessibleName: body.extended ? qsTr("collapse") : qsTr("expand")
                    tapAction: function () { body.extended = !body.extended }
                    KeyNavigation.up: items.count > 0 ? items.itemAt(items.count - 1) : null
                    KeyNavigation.right: search
                }
            }
        }
        Rectangle {
            width: 1
            height: parent.height
            color: AppTheme.dividerColor
        }
        Column {
            width: parent.width - side.width - 1
            height: parent.height
            HomeSearchBar {
                id: search
                width: parent.width
                ctr: body.ctr
                // Not KeyNavigation: its implied way back up would take every Up of the pages.
                // Down enters the page below where it lies under the control, in visual order.
                Keys.onDownPressed: if (!arrows.moveInside(tabPages, SpatialNavigator.Down)) tabPages.forceActiveFocus()
                Keys.onLeftPressed: function (event) {
                    if (search.searchBox.activeFocus) {
                        const it = items.itemAt(body.selectedIndex)
                        if (it) it.forceActiveFocus(); else toggle.forceActiveFocus()
                    } else {
                        event.accepted = false
                    }
                }
            }
            HomeTabPages {
                id: tabPages
                width: parent.width
                height: parent.height - search.height
                ctr: body.ctr
                // Up and Left leave the pages only at their edge; inside, the arrows move
                // between the page's own controls.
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
                        search.forceActiveFocus()
                }
                Keys.onLeftPressed: function (event) {
                    if (arrows.staysInside(tabPages, SpatialNavigator.Left)) {
                        event.accepted = false
                        return
                    }
                    const it = items.itemAt(body.selectedIndex)
                    if (it) it.forceActiveFocus()
                }
            }
        }
    }
}
