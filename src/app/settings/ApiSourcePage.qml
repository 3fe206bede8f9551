import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Tavolen.Ui
import Tavolen.App

// A source list page: the list of the controller's entries and the add button in the title bar.
// A tap on a row opens its edit dialog (not for an entry the page may not open). A reorderable
// list moves an entry by its handle: drag it, or focus it (Right from the row), press Enter, move
// with Up and Down, and press Enter again.
AppPage {
    id: page
    readonly property ApiSourceCtr ctr: controller
    // The translation key of the line above the list; none when empty.
    property string tipsKey: ""
    title: qsTr(titleKey)
    // The row whose entry the keyboard moves, or -1.
    property int pickedRow: -1
    // The row of the dialog being opened (-1: a new entry).
    property int editRow: -1

    function win() { return page.Window.window }
    // Opens the edit dialog of a row, or of a new entry for -1; answers the dialog.
    function openEditor(row) {
        if (!page.ctr || (row >= 0 && !page.ctr.canOpen(row)))
            return null
        const w = win()
        if (!w || !w.showAppDialog)
            return null
        page.editRow = row
        // The add dialog ignores taps outside it; a row's dialog closes on one.
        const dialog = w.showAppDialog(editorComponent, { barrierDismissible: row >= 0, accessibleName: page.title })
        dialog.closed.connect(function () { Qt.callLater(page.settleFocus, row) })
        return dialog
    }
    // After a dialog: a deleted row hands the focus to its neighbour, an empty list to the add button.
    function settleFocus(row) {
        const w = win()
        if (list.count === 0) {
            addButton.forceActiveFocus()
            return
        }
        if (w && w.activeFocusItem && w.activeFocusItem !== w.contentItem)
            return
        const cellItem = list.listView.itemAtIndex(Math.max(0, Math.min(row, list.count - 1)))
        if (cellItem)
            cellItem.focusRow()
    }
    Component.onCompleted: if (list.count === 0) { list.focus = false; addButton.focus = true }

    header: AppTitleBar {
        title: page.title
        showBack: page.StackView.index > 0
        IconButton {
            id: addButton
            objectName: "addButton"
            iconPath: Icons.addBox
            iconSize: 24
            accessibleName: qsTr("add")
            tapAction: function () { page.openEditor(-1) }
        }
    }

    Component {
        id: editorComponent
        ApiSourceEditDialog {
            ctr: page.ctr
            titleText: page.title
            Component.onCompleted: row = page.editRow
        }
    }

    Text {
        id: tips
        objectName: "apiSourceTips"
        visible: page.tipsKey !== ""
        x: 20
        width: parent.width - 40
        height: visible ? implicitHeight + 10 : 0
        text: page.tipsKey !== "" ? qsTr(page.tipsKey) : ""
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: AppTheme.hintColor
        font.pixelSize: AppTheme.bodySmall + 1
    }

    AppListView {
        id: list
        objectName: "apiSourceList"
        anchors.top: tips.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        shrinkWrap: false
        spacing: 10
        focus: true
        accessibleName: page.title
        model: page.ctr ? page.ctr.apis : null
        Component.onCompleted: {
            list.listView.add = addTransition
            list.listView.remove = removeTransition
            list.listView.displaced = displacedTransition
            list.listView.move = displacedTransition
        }
        Transition { id: addTransition; NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 300 } }
        Transition { id: removeTransition; NumberAnimation { property: "opacity"; to: 0; duration: 300 } }
        Transition { id: displacedTransition; NumberAnimation { properties: "y"; duration: 300 } }

        // A scope, so that the list's current row hands its focus to the row button.
        delegate: FocusScope {
            id: cell
            required property int index
            required property string name
            required property string url
            required property string userAgent
            required property bool openable
            readonly property bool picked: page.pickedRow === index
            function focusRow() { rowButton.forceActiveFocus() }
            x: 20
            width: ListView.view.width - 40
            height: Math.max(60, body.implicitHeight + 20)

            FocusButton {
                id: rowButton
                objectName: "apiSourceRow"
                anchors.left: parent.left
                anchors.right: handle.visible ? handle.left : parent.right
                anchors.rightMargin: handle.visible ? 6 : 0
                height: parent.height
                radius: 10
                focus: cell.index === 0
                accessibleName: cell.name
                accessibleDescription: cell.url
                tapAction: function () { page.openEditor(cell.index) }
                RoundedBox {
                    anchors.fill: parent
                    radius: 10
                    color: cell.picked || dragArea.dragging
                           ? Qt.rgba(AppTheme.primary.r, AppTheme.primary.g, AppTheme.primary.b, 0.25) : AppTheme.cardColor
                    Column {
                        id: body
                        x: 14
                        width: rowButton.width - 28
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 2
                        Text {
                            width: parent.width
                            text: cell.name
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            color: AppTheme.titleColor
                            font.pixelSize: AppTheme.bodyLarge
                        }
                        Text {
                            width: parent.width
                            text: page.ctr && page.ctr.hasUserAgent ? qsTr("address") + ": " + cell.url : cell.url
                            textFormat: Text.PlainText
                            maximumLineCount: 2
                            wrapMode: Text.WrapAnywhere
                            elide: Text.ElideRight
                            color: AppTheme.hintColor
                            font.pixelSize: AppTheme.bodySmall + 1
                        }
                        Text {
                            visible: page.ctr !== null && page.ctr.hasUserAgent
                            width: parent.width
                            text: "UA: " + cell.userAgent
                            textFormat: Text.PlainText
                            maximumLineCount: 3
                            wrapMode: Text.WrapAnywhere
                            elide: Text.ElideRight
                            color: AppTheme.hintColor
                            font.pixelSize: AppTheme.bodySmall + 1
                        }
                    }
                }
            }

            // The move handle of a reorderable list.
            FocusButton {
                id: handle
                objectName: "apiSourceHandle"
                visible: page.ctr !== null && page.ctr.reorderable
                anchors.right: parent.right
                width: visible ? 44 : 0
                height: parent.height
                radius: 10
                accessibleName: qsTr("sort") + " " + cell.name
                tapAction: function () { page.pickedRow = cell.picked ? -1 : cell.index }
                onActiveFocusChanged: if (!activeFocus && cell.picked) page.pickedRow = -1
                Keys.onPressed: (event) => {
                    if (!cell.picked)
                        return
                    if (event.key === Qt.Key_Up && cell.index > 0) {
                        const to = cell.index - 1
                        page.ctr.move(cell.index, to)
                        page.pickedRow = to
                        event.accepted = true
                    } else if (event.key === Qt.Key_Down && cell.index < list.count - 1) {
                        const to = cell.index + 1
                        page.ctr.move(cell.index, to)
                        page.pickedRow = to
                        event.accepted = true
                    } else if (event.key === Qt.Key_Up || event.key === Qt.Key_Down) {
                        event.accepted = true
                    }
                }
                RoundedBox {
                    anchors.fill: parent
                    radius: 10
                    color: cell.picked ? AppTheme.primary : AppTheme.cardColor
                    PathIcon {
                        anchors.centerIn: parent
                        width: 20
                        height: 20
                        path: Icons.dragHandle
                        color: cell.picked ? "white" : AppTheme.hintColor
                    }
                }
            }

            // Dragging the handle moves the row under the pointer, row by row. It lies above the
            // handle, whose own pointer area would take the press.
            MouseArea {
                id: dragArea
                property bool dragging: false
                visible: handle.visible
                anchors.fill: handle
                preventStealing: true
                cursorShape: Qt.SizeVerCursor
                onPressed: dragging = true
                onReleased: dragging = false
                onCanceled: dragging = false
                onClicked: handle.activate()
                onPositionChanged: (mouse) => {
                    if (!dragging || !page.ctr)
                        return
                    const p = mapToItem(list.listView.contentItem, mouse.x, mouse.y)
                    const target = list.listView.indexAt(cell.x + cell.width / 2, p.y)
                    if (target >= 0 && target !== cell.index)
                        page.ctr.move(cell.index, target)
                }
            }
        }
    }
}
