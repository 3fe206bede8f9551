import QtQuick
import Tavolen.Ui

// The box at the top of a music detail page: the cover (80 x 100) on the left, and on the right a
// column of the cover's height: the title, `content` below it, free space, then `footer` (the
// play-all button and what goes beside it).
FocusScope {
    id: header
    property string title
    property string cover
    property real coverRadius: 6
    default property alias content: middle.data
    property alias footer: bottom.data

    implicitHeight: 100 + 20
    Row {
        x: 20
        y: 10
        spacing: 16
        CoverImage {
            width: 80
            height: 100
            radius: header.coverRadius
            source: header.cover
        }
        Item {
            width: header.width - 40 - 80 - 16
            height: 100
            Text {
                id: titleText
                objectName: "detailTitle"
                width: parent.width
                text: header.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                color: AppTheme.titleColor
                font.pixelSize: AppTheme.titleMedium
                font.weight: Font.Bold
            }
            Item {
                id: middle
                anchors.top: titleText.bottom
                anchors.topMargin: 4
                width: parent.width
                height: childrenRect.height
            }
            Item {
                id: bottom
                anchors.bottom: parent.bottom
                width: parent.width
                height: childrenRect.height
            }
        }
    }
}
