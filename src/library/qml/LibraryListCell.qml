import QtQuick
import Tavolen.Ui
import Tavolen.Library

// One library of the library page: type icon, name over address, and the three flags. A tap
// opens the library's form.
FocusButton {
    id: cell
    required property int libraryId
    required property string name
    required property string url
    required property int type
    required property string icon
    required property int isMain
    required property int isSearch
    required property int isAdult
    property var openAction: null

    height: 64
    margin: 2
    radius: 10
    accessibleName: name
    accessibleDescription: url
    tapAction: function () { if (cell.openAction) cell.openAction(cell.type, cell.libraryId) }

    RoundedBox {
        anchors.fill: parent
        radius: 10
        borderColor: AppTheme.dividerColor
        borderWidth: 1
        horizontalPadding: 12
        Item {
            width: parent.width
            height: 60
            LibraryTypeIcon {
                id: typeIcon
                anchors.verticalCenter: parent.verticalCenter
                source: cell.icon
            }
            Column {
                anchors.left: typeIcon.right
                anchors.leftMargin: 10
                anchors.right: badges.left
                anchors.rightMargin: 6
                anchors.verticalCenter: parent.verticalCenter
                Text {
                    objectName: "libraryName"
                    width: parent.width
                    text: cell.name
                    textFormat: Text.PlainText
                    maximumLineCount: 2
                    wrapMode: Text.Wrap
                    elide: Text.ElideRight
                    color: AppTheme.titleColor
                    font.pixelSize: AppTheme.bodyLarge
                }
                Text {
                    width: parent.width
                    text: cell.url
                    textFormat: Text.PlainText
                    maximumLineCount: 2
                    wrapMode: Text.WrapAnywhere
                    elide: Text.ElideRight
                    color: AppTheme.hintColor
                    font.pixelSize: AppTheme.bodySmall + 1
                }
            }
            Row {
                id: badges
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: 6
                LibraryBadge { text: qsTr("home"); on: cell.isMain === 1 }
                LibraryBadge { text: qsTr("search"); on: cell.isSearch === 1 }
                LibraryBadge { text: qsTr("adult"); on: cell.isAdult === 1 }
            }
        }
    }
}
