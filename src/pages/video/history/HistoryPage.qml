import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Tavolen.Ui
import Tavolen.Pages

// What was watched, newest first, 20 rows a page. On "/history" it has a title bar; as the home
// page's tab it has none. In edit mode a tap selects a row instead of opening it. The page tells
// its controller when it is shown and hidden (under another page, or its tab not the current
// one), so that it rereads its rows when shown again and not while hidden.
AppPage {
    id: page
    objectName: "historyPage"
    readonly property HistoryCtr ctr: controller
    // The controller told that this page is shown.
    property HistoryCtr shownTo: null
    function tellShown() {
        const wanted = page.visible ? page.ctr : null
        if (shownTo === wanted)
            return
        if (shownTo)
            shownTo.setViewShown(page, false)
        shownTo = wanted
        if (wanted)
            wanted.setViewShown(page, true)
    }
    onVisibleChanged: tellShown()
    onCtrChanged: tellShown()
    Component.onCompleted: tellShown()
    Component.onDestruction: if (shownTo) shownTo.setViewShown(page, false)

    // A reread keeps the focused row's item, which may have moved (a video just watched comes
    // first): the list scrolls to where it is now.
    function keepFocusInView() {
        const focused = Window.activeFocusItem
        if (!focused || focused.objectName !== "historyRow" || !page.visible)
            return
        list.listView.forceLayout()
        const top = focused.mapToItem(refreshList.contentItem, 0, 0).y
        if (top < refreshList.contentY)
            refreshList.contentY = Math.max(refreshList.originY, top - 10)
        else if (top + focused.height > refreshList.contentY + refreshList.height)
            refreshList.contentY = top + focused.height - refreshList.height + 10
    }
    Connections {
        target: page.ctr
        function onPageLoaded() { Qt.callLater(page.keepFocusInView) }
    }
    readonly property bool onHome: routeName === "/home"
    readonly property bool editMode: ctr ? ctr.editMode : false
    readonly property alias list: list
    readonly property alias refreshList: refreshList
    title: qsTr("history")

    header: AppTitleBar {
        visible: !page.onHome
        height: visible ? implicitHeight : 0
        title: page.title
        showBack: page.StackView.index > 0
    }

    Item {
        anchors.fill: parent

        Row {
            id: buttons
            anchors.right: parent.right
            anchors.rightMargin: 20
            y: 10
            height: 32
            spacing: 10
            Repeater {
                id: buttonRepeater
                model: page.editMode ? ["selectAll", "notSelectAll", "delete", "exitEditing"] : ["edit"]
                delegate: FocusButton {
                    required property string modelData
                    required property int index
                    objectName: "historyButton_" + modelData
                    height: 32
                    width: label.implicitWidth + 28
                    radius: 20
                    focus: index === 0
                    accessibleName: label.text
                    tapAction: function () {
                        if (!page.ctr)
                            return
                        switch (modelData) {
                        case "edit": page.ctr.editMode = true; break
                        case "exitEditing": page.ctr.editMode = false; break
                        case "selectAll": page.ctr.selectAll(true); break
                        case "notSelectAll": page.ctr.selectAll(false); break
                        case "delete": page.ctr.deleteSelected(); break
                        }
                    }
                    RoundedBox {
                        anchors.fill: parent
                        radius: 20
                        color: AppTheme.cardColor
                        Text {
                            id: label
                            anchors.centerIn: parent
                            text: qsTr(modelData)
                            color: modelData === "delete" ? "#E53935" : AppTheme.bodyColor
                            font.pixelSize: AppTheme.bodyMedium
                        }
                    }
                }
            }
        }

        PageStateView {
            id: state
            anchors.top: buttons.bottom
            anchors.topMargin: 10
            anchors.bottom: parent.bottom
            width: parent.width
            pageState: page.ctr ? page.ctr.state : ({ status: 0 })
            focus: true

            RefreshListView {
                id: refreshList
                objectName: "historyRefreshList"
                anchors.fill: parent
                loading: page.ctr ? page.ctr.loading : false
                noMore: page.ctr ? page.ctr.noMore : false
                onRefresh: function () {
                    console.debug("开始刷新")
                    if (page.ctr) page.ctr.loadPage(1)
                }
                onLoad: function () { if (page.ctr) page.ctr.loadMore() }

                AppListView {
                    id: list
                    objectName: "historyList"
                    width: refreshList.width
                    height: implicitHeight
                    padding: 20
                    shrinkWrap: true
                    accessibleName: qsTr("history")
                    listView.interactive: false
                    model: page.ctr ? page.ctr.rows : null
                    delegate: FocusButton {
                        id: row
                        required property int index
                        required property string name
                        required property string cover
                        required property string overview
                        required property string libraryText
                        required property string playToText
                        required property string positionText
                        required property string updateText
                        required property bool selected
                        objectName: "historyRow"
                        width: ListView.view.width
                        height: 166
                        radius: 6
                        accessibleName: name
                        tapAction: function () { if (page.ctr) page.ctr.activateRow(index) }
                        // The list's current item is the focused row, so that it follows the row
                        // when a reread moves it and gives the focus back to it.
                        onActiveFocusChanged: if (activeFocus) ListView.view.currentIndex = index

                        RoundedBox {
                            width: parent.width
                            height: 160
                            radius: 6
                            color: AppTheme.cardColor

                            Item {
                                id: coverBox
                                width: 120
                                height: 160
                                CoverImage {
                                    anchors.fill: parent
                                    radius: 6
                                    source: row.cover
                                    accessibleName: row.name
                                }
                                RoundedBox {
                                    objectName: "positionChip"
                                    anchors.top: parent.top
                                    anchors.right: parent.right
                                    anchors.topMargin: 2
                                    anchors.rightMargin: 2
                                    radius: 4
                                    color: Qt.rgba(1, 1, 1, 200 / 255)
                                    horizontalPadding: 4
                                    verticalPadding: 1
                                    Text {
                                        objectName: "positionText"
                                        text: row.positionText
                                        color: "black"
                                        font.pixelSize: AppTheme.bodySmall
                                    }
                                }
                            }

                            Column {
                                x: coverBox.width + 14
                                y: 6
                                width: parent.width - x - (check.visible ? check.width + 20 : 10)
                                height: 148
                                spacing: 2
                                Text {
                                    id: nameText
                                    width: parent.width
                                    text: row.name
                                    textFormat: Text.PlainText
                                    color: AppTheme.titleColor
                                    font.pixelSize: AppTheme.titleMedium
                                    wrapMode: Text.Wrap
                                    maximumLineCount: 2
                                    elide: Text.ElideRight
                                }
                                Text {
                                    width: parent.width
                                    height: Math.max(0, parent.height - nameText.height - libraryLine.height
                                                     - playLine.height - timeLine.height - 4 * parent.spacing)
                                    text: row.overview
                                    textFormat: Text.PlainText
                                    color: AppTheme.hintColor
                                    font.pixelSize: AppTheme.bodySmall
                                    wrapMode: Text.Wrap
                                    maximumLineCount: 3
                                    elide: Text.ElideRight
                                    clip: true
                                }
                                Text {
                                    id: libraryLine
                                    width: parent.width
                                    text: row.libraryText
                                    textFormat: Text.PlainText
                                    color: AppTheme.bodyColor
                                    font.pixelSize: AppTheme.bodySmall
                                    elide: Text.ElideRight
                                }
                                Text {
                                    id: playLine
                                    width: parent.width
                                    text: row.playToText
                                    textFormat: Text.PlainText
                                    color: AppTheme.bodyColor
                                    font.pixelSize: AppTheme.bodySmall
                                    wrapMode: Text.Wrap
                                    maximumLineCount: 2
                                    elide: Text.ElideRight
                                }
                                Text {
                                    id: timeLine
                                    width: parent.width
                                    text: row.updateText
                                    textFormat: Text.PlainText
                                    color: AppTheme.hintColor
                                    font.pixelSize: AppTheme.bodySmall
                                    elide: Text.ElideRight
                                }
                            }

                            Rectangle {
                                id: check
                                objectName: "historyCheck"
                                visible: page.editMode
                                anchors.right: parent.right
                                anchors.rightMargin: 16
                                anchors.verticalCenter: parent.verticalCenter
                                width: 24
                                height: 24
                                radius: 4
                                color: row.selected ? AppTheme.primary : "transparent"
                                border.width: 2
                                border.color: row.selected ? AppTheme.primary : AppTheme.hintColor
                                Accessible.role: Accessible.CheckBox
                                Accessible.checked: row.selected
                                PathIcon {
                                    anchors.centerIn: parent
                                    width: 18
                                    height: 18
                                    visible: row.selected
                                    path: Icons.check
                                    color: "white"
                                }
                                TapHandler {
                                    onTapped: if (page.ctr) page.ctr.toggleSelected(row.index)
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
