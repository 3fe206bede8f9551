import QtQuick
import QtQuick.Controls
import Tavolen.Ui
import Tavolen.Library

// Puts the libraries in a new order: hold a row for 300 ms and drag it, or press Enter on a row
// and move it with Up and Down (Enter again drops it). "save" stores the order shown.
FocusScope {
    id: sortDialog
    objectName: "librarySortDialog"
    focus: true
    property LibrarySortCtr sortCtr: null
    property var dialog: null
    // The row being moved by the keyboard, or -1.
    property int pickedRow: -1

    implicitWidth: 320
    implicitHeight: Math.min(420, column.implicitHeight)

    Component.onCompleted: if (sortCtr) sortCtr.load()

    Connections {
        target: sortDialog.sortCtr
        function onSaved() { if (sortDialog.dialog) sortDialog.dialog.close() }
    }

    Column {
        id: column
        width: parent.width
        spacing: 10

        Text {
            visible: sortDialog.sortCtr && sortDialog.sortCtr.error !== ""
            width: parent.width
            text: sortDialog.sortCtr ? sortDialog.sortCtr.error : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: "red"
            font.pixelSize: AppTheme.bodyMedium
        }

        AppListView {
            id: list
            objectName: "sortList"
            focus: true
            width: parent.width
            height: Math.min(360, list.listView.contentHeight)
            accessibleName: qsTr("library_sort")
            model: sortDialog.sortCtr ? sortDialog.sortCtr.libraries : null
            Component.onCompleted: {
                list.listView.displaced = displacedTransition
                list.listView.move = moveTransition
            }
            Transition { id: displacedTransition; NumberAnimation { properties: "y"; duration: 300 } }
            Transition { id: moveTransition; NumberAnimation { properties: "y"; duration: 300 } }
            delegate: FocusButton {
                id: row
                required property int index
                required property string name
                required property string url
                required property string icon
                readonly property bool picked: sortDialog.pickedRow === index
                width: ListView.view.width
                height: 60
                radius: 10
                focus: index === 0
                accessibleName: name
                accessibleDescription: url
                tapAction: function () { sortDialog.pickedRow = row.picked ? -1 : row.index }
                Keys.onPressed: (event) => {
                    if (!row.picked)
                        return
                    if (event.key === Qt.Key_Up && row.index > 0) {
                        sortDialog.sortCtr.move(row.index, row.index - 1)
                        sortDialog.pickedRow = row.index
                        event.accepted = true
                    } else if (event.key === Qt.Key_Down && row.index < list.count - 1) {
                        sortDialog.sortCtr.move(row.index, row.index + 1)
                        sortDialog.pickedRow = row.index
                        event.accepted = true
                    }
                }
                RoundedBox {
                    anchors.fill: parent
                    radius: 10
                    color: row.picked || row.dragging ? Qt.rgba(AppTheme.primary.r, AppTheme.primary.g, AppTheme.primary.b, 0.25)
                                                          : AppTheme.cardColor
                    horizontalPadding: 10
                    Item {
                        width: parent.width
                        height: 60
                        LibraryTypeIcon {
                            id: rowIcon
                            anchors.verticalCenter: parent.verticalCenter
                            source: row.icon
                        }
                        Column {
                            anchors.left: rowIcon.right
                            anchors.leftMargin: 10
                            anchors.right: handle.left
                            anchors.verticalCenter: parent.verticalCenter
                            Text {
                                width: parent.width
                                text: row.name
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                color: AppTheme.titleColor
                                font.pixelSize: AppTheme.bodyLarge
                            }
                            Text {
                                width: parent.width
                                text: row.url
                                textFormat: Text.PlainText
                                maximumLineCount: 2
                                wrapMode: Text.WrapAnywhere
                                elide: Text.ElideRight
                                color: AppTheme.hintColor
                                font.pixelSize: AppTheme.bodySmall + 1
                            }
                        }
                        PathIcon {
                            id: handle
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            width: 20
                            height: 20
                            path: Icons.dragHandle
                            color: AppTheme.hintColor
                        }
                    }
                }
                // A drag starts after a held press; the row follows the pointer row by row.
                holdDrags: true
                holdInterval: 300
                onHeldMoved: (x, y) => {
                    const p = row.mapToItem(list.listView.contentItem, x, y)
                    const target = Math.max(0, Math.min(list.count - 1, Math.floor(p.y / row.height)))
                    if (target !== row.index)
                        sortDialog.sortCtr.move(row.index, target)
                }
            }
        }

        FocusButton {
            objectName: "sortSave"
            width: parent.width
            height: 40
            radius: 20
            tapAction: function () { if (sortDialog.sortCtr) sortDialog.sortCtr.save() }
            RoundedBox {
                anchors.fill: parent
                radius: 20
                color: AppTheme.primary
                Text {
                    width: column.width
                    height: 40
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    text: qsTr("save")
                    textFormat: Text.PlainText
                    color: "white"
                    font.pixelSize: AppTheme.bodyLarge
                }
            }
        }
    }
}
