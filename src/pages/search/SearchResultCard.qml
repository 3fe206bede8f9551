import QtQuick
import Tavolen.Ui

// A result card 160 high: the cover, the title on up to two lines, an optional one-line
// subtitle, the text filling the rest (up to four lines) and up to three small labels.
FocusButton {
    id: card
    property string cover
    property string title
    property string subtitle
    property string overview
    property var tags: []
    property var headers: ({})
    radius: 6
    height: 160
    accessibleName: title

    RoundedBox {
        anchors.fill: parent
        radius: 6
        color: AppTheme.cardColor

        CoverImage {
            id: coverImage
            width: 120
            height: 160
            radius: 6
            source: card.cover
            headers: card.headers
            accessibleName: card.title
        }

        Column {
            id: lines
            x: coverImage.width + 14
            y: 8
            width: parent.width - x - 12
            height: parent.height - 16
            spacing: 4
            Text {
                id: titleText
                objectName: "cardTitle"
                width: parent.width
                text: card.title
                textFormat: Text.PlainText
                color: AppTheme.titleColor
                font.pixelSize: AppTheme.titleMedium
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
            Text {
                id: subtitleText
                visible: card.subtitle !== ""
                width: parent.width
                text: card.subtitle
                textFormat: Text.PlainText
                color: AppTheme.bodyColor
                font.pixelSize: AppTheme.bodySmall
                elide: Text.ElideRight
            }
            Text {
                width: parent.width
                height: Math.max(0, lines.height - titleText.height - (subtitleText.visible ? subtitleText.height + lines.spacing : 0)
                                    - (tagRow.visible ? tagRow.height + lines.spacing : 0) - lines.spacing)
                text: card.overview
                textFormat: Text.PlainText
                color: AppTheme.hintColor
                font.pixelSize: AppTheme.bodySmall
                wrapMode: Text.Wrap
                maximumLineCount: 4
                elide: Text.ElideRight
                clip: true
            }
            Flow {
                id: tagRow
                objectName: "cardTags"
                visible: card.tags.length > 0
                width: parent.width
                spacing: 2
                Repeater {
                    model: card.tags
                    delegate: RoundedBox {
                        required property string modelData
                        radius: 10
                        borderColor: AppTheme.hintColor
                        horizontalPadding: 6
                        verticalPadding: 1
                        Text {
                            text: modelData
                            textFormat: Text.PlainText
                            color: AppTheme.bodyColor
                            font.pixelSize: AppTheme.bodySmall
                        }
                    }
                }
            }
        }
    }
}
