import QtQuick
import Tavolen.Ui
import "FileItemPlaceholder.js" as Placeholder

// One entry as a row: its thumbnail, its name (three lines at most) and chips of its size and
// extension.
FocusButton {
    id: cell
    objectName: "fileItemCell"
    property var entry: null
    property var headers: ({})
    property bool local: false
    radius: 10
    height: Math.max(80, texts.implicitHeight) + 16
    accessibleName: entry ? entry.name : ""

    RoundedBox {
        anchors.fill: parent
        radius: 10
        color: AppTheme.cardColor
        CoverImage {
            id: cover
            x: 8
            y: 8
            width: 70
            height: 80
            radius: 6
            source: cell.entry ? cell.entry.thumb : ""
            headers: cell.headers
            local: cell.local
            fillMode: Image.PreserveAspectCrop
            placeholderAsset: Placeholder.assetOf(cell.entry ? cell.entry.kind : "")
        }
        Column {
            id: texts
            x: cover.x + cover.width + 14
            width: cell.width - x - 8
            anchors.verticalCenter: parent.verticalCenter
            spacing: 10
            Text {
                width: parent.width
                text: cell.entry ? cell.entry.name : ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 3
                elide: Text.ElideRight
                color: AppTheme.bodyColor
                font.pixelSize: AppTheme.bodyMedium
            }
            Row {
                spacing: 6
                Repeater {
                    model: cell.entry ? [cell.entry.sizeText, cell.entry.extension].filter(function (t) { return t !== "" }) : []
                    delegate: RoundedBox {
                        id: chip
                        required property string modelData
                        radius: 6
                        color: AppTheme.pageBackground
                        horizontalPadding: 8
                        verticalPadding: 2
                        Text {
                            text: chip.modelData
                            textFormat: Text.PlainText
                            color: AppTheme.hintColor
                            font.pixelSize: AppTheme.bodySmall
                        }
                    }
                }
            }
        }
    }
}
