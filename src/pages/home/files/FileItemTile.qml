import QtQuick
import Tavolen.Ui
import "FileItemPlaceholder.js" as Placeholder

// One entry as a tile: its thumbnail over its name (two lines at most).
FocusButton {
    id: tile
    objectName: "fileItemTile"
    // The model row: name, thumb, kind, ...
    property var entry: null
    property var headers: ({})
    property bool local: false
    radius: 10
    accessibleName: entry ? entry.name : ""

    RoundedBox {
        anchors.fill: parent
        radius: 10
        color: AppTheme.cardColor
        CoverImage {
            id: cover
            x: 0
            y: 0
            width: tile.width
            height: tile.height - nameBox.height
            radius: 10
            source: tile.entry ? tile.entry.thumb : ""
            headers: tile.headers
            local: tile.local
            fillMode: Image.PreserveAspectCrop
            placeholderAsset: Placeholder.assetOf(tile.entry ? tile.entry.kind : "")
        }
        Item {
            id: nameBox
            anchors.bottom: parent.bottom
            width: tile.width
            height: 40
            Text {
                anchors.fill: parent
                anchors.leftMargin: 6
                anchors.rightMargin: 6
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                text: tile.entry ? tile.entry.name : ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                color: AppTheme.bodyColor
                font.pixelSize: AppTheme.bodySmall
            }
        }
    }
}
