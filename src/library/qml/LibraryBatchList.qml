import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Tavolen.Ui
import Tavolen.Library

// The batch page's rows: check box, type icon, name, address, flags and the availability line.
// A tap anywhere on a row toggles its selection.
AppListView {
    id: batchList
    property LibraryBatchCtr ctr: null
    shrinkWrap: false
    accessibleName: qsTr("batch_edit")
    model: ctr ? ctr.items : null
    delegate: FocusButton {
        id: row
        required property int libraryId
        required property string name
        required property string url
        required property string icon
        required property int isMain
        required property int isSearch
        required property int isAdult
        required property bool selected
        required property int availability
        x: 20
        width: ListView.view.width - 40
        height: box.implicitHeight + 6
        radius: 10
        accessibleName: name
        accessibleDescription: availability === 1 ? qsTr("library_available")
                               : availability === 2 ? qsTr("library_unavailable") : url
        Accessible.role: Accessible.CheckBox
        Accessible.checkable: true
        Accessible.checked: selected
        tapAction: function () { batchList.ctr.toggle(row.libraryId) }

        RoundedBox {
            id: box
            y: 3
            width: parent.width
            radius: 10
            color: AppTheme.cardColor
            padding: 8
            Item {
                width: box.width - 16
                height: Math.max(36, info.implicitHeight)
                CheckBox {
                    id: check
                    anchors.verticalCenter: parent.verticalCenter
                    checked: row.selected
                    focusPolicy: Qt.NoFocus
                    Accessible.ignored: true
                    Material.accent: AppTheme.primary
                    onToggled: {
                        checked = Qt.binding(() => row.selected)
                        batchList.ctr.toggle(row.libraryId)
                    }
                }
                LibraryTypeIcon {
                    id: rowIcon
                    anchors.left: check.right
                    anchors.verticalCenter: parent.verticalCenter
                    source: row.icon
                }
                Column {
                    id: info
                    anchors.left: rowIcon.right
                    anchors.leftMargin: 10
                    anchors.right: parent.right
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
                    Item { width: 1; height: 6 }
                    Row {
                        spacing: 6
                        LibraryBadge { text: qsTr("home"); on: row.isMain === 1; fontSize: 9 }
                        LibraryBadge { text: qsTr("search"); on: row.isSearch === 1; fontSize: 9 }
                        LibraryBadge { text: qsTr("adult"); on: row.isAdult === 1; fontSize: 9 }
                    }
                    Item { width: 1; height: row.availability !== 0 ? 4 : 0 }
                    Text {
                        objectName: "availability"
                        visible: row.availability !== 0
                        width: parent.width
                        horizontalAlignment: Text.AlignRight
                        text: row.availability === 1 ? qsTr("library_available") : qsTr("library_unavailable")
                        textFormat: Text.PlainText
                        color: row.availability === 1 ? "green" : "red"
                        font.pixelSize: AppTheme.bodyMedium
                    }
                }
            }
        }
    }
}
