import QtQuick
import Tavolen.Ui

// One song of the music lists: the cover (60 x 80), then the name, the album, the artists and
// the duration sharing the width 3 : 2 : 2 : 1, on a focusable row 84 high.
Item {
    id: row

    property string name
    property string cover
    property string album
    property string artists
    property string duration
    property var tapAction: null
    readonly property alias button: button

    height: 84
    FocusButton {
        id: button
        objectName: "songRow"
        y: 2
        width: row.width
        height: row.height - 4
        radius: 6
        accessibleName: row.name
        tapAction: row.tapAction
        Row {
            id: cells
            readonly property real textWidth: width - 60 - 16 - 24
            width: button.width
            height: button.height
            CoverImage {
                width: 60
                height: 80
                radius: 6
                source: row.cover
            }
            Item { width: 16; height: 1 }
            Repeater {
                model: [
                    { text: row.name, share: 3, strong: true },
                    { text: row.album, share: 2, strong: false },
                    { text: row.artists, share: 2, strong: false },
                    { text: row.duration, share: 1, strong: false }
                ]
                delegate: Text {
                    required property var modelData
                    anchors.verticalCenter: parent.verticalCenter
                    width: cells.textWidth * modelData.share / 8
                    rightPadding: 8
                    text: modelData.text
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: modelData.strong ? AppTheme.titleColor : AppTheme.bodyColor
                    font.pixelSize: AppTheme.bodyMedium
                }
            }
        }
    }
}
