import QtQuick
import QtQuick.Controls
import Tavolen.Ui
import Tavolen.Library
import Tavolen.Assistant

// One message of the conversation with the view of its result: search cards, library cards
// or options. Every text is plain: what the model writes never renders as markup.
Item {
    id: bubble
    required property int index
    required property string text
    required property bool isUser
    required property bool isLoading
    required property string kind
    required property var cards
    required property var libraries
    required property var options
    property AiChatSheetState sheetState: null
    readonly property bool wide: kind !== "none"
    readonly property real maxBubbleWidth: wide ? width : Math.min(520, width)
    implicitHeight: body.height

    Rectangle {
        id: body
        objectName: "aiChatBubble"
        x: bubble.isUser ? bubble.width - width : 0
        width: Math.min(bubble.maxBubbleWidth, Math.max(contentColumn.implicitWidth, bubble.wide ? bubble.maxBubbleWidth : 0) + 24)
        height: contentColumn.height + 20
        radius: 12
        color: bubble.isUser ? AppTheme.primary : AppTheme.cardColor
        border.width: bubble.isUser ? 0 : 1
        border.color: AppTheme.dividerColor

        Column {
            id: contentColumn
            x: 12
            y: 10
            width: body.width - 24
            spacing: 8
            Row {
                spacing: 8
                visible: bubble.text !== "" || bubble.isLoading
                BusyIndicator {
                    visible: bubble.isLoading
                    running: visible
                    width: 22
                    height: 22
                    palette.dark: AppTheme.primary
                }
                Text {
                    objectName: "aiChatText"
                    width: Math.min(implicitWidth, bubble.maxBubbleWidth - 24 - (bubble.isLoading ? 30 : 0))
                    text: bubble.text
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: bubble.isUser ? "white" : AppTheme.bodyColor
                    font.pixelSize: 14
                }
            }

            // Search cards: the first hits in a horizontal strip.
            ListView {
                id: strip
                objectName: "aiSearchStrip"
                visible: bubble.kind === "search" && count > 0
                width: contentColumn.width
                height: visible ? 190 : 0
                orientation: ListView.Horizontal
                spacing: 8
                clip: true
                model: bubble.kind === "search" ? bubble.cards : []
                delegate: FocusButton {
                    id: card
                    objectName: "aiSearchCard"
                    required property int index
                    required property var modelData
                    width: 118
                    height: 190
                    accessibleName: modelData.title
                    tapAction: function () { if (bubble.sheetState) bubble.sheetState.openCard(bubble.index, card.index) }
                    onActiveFocusChanged: if (activeFocus) strip.positionViewAtIndex(card.index, ListView.Contain)
                    Column {
                        width: 118
                        spacing: 4
                        CoverImage {
                            width: 118
                            height: 126
                            radius: 8
                            source: card.modelData.cover
                            accessibleName: card.modelData.title
                        }
                        Text {
                            width: 118
                            text: card.modelData.title
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            color: AppTheme.titleColor
                            font.pixelSize: 13
                        }
                        Text {
                            objectName: "aiSearchCaption"
                            width: 118
                            text: card.modelData.caption
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            color: AppTheme.primary
                            font.pixelSize: 12
                        }
                    }
                }
            }

            // Library cards: a grid that scrolls with the conversation.
            Grid {
                id: grid
                objectName: "aiLibraryGrid"
                visible: bubble.kind === "libraries" && bubble.libraries.length > 0
                width: contentColumn.width
                columns: width >= 520 ? 3 : 2
                spacing: 8
                readonly property real cellWidth: (width - (columns - 1) * spacing) / columns
                Repeater {
                    model: bubble.kind === "libraries" ? bubble.libraries : []
                    delegate: FocusButton {
                        id: libraryCard
                        objectName: "aiLibraryCard"
                        required property int index
                        required property var modelData
                        width: grid.cellWidth
                        height: 110
                        accessibleName: modelData.name
                        tapAction: function () { if (bubble.sheetState) bubble.sheetState.openLibrary(bubble.index, libraryCard.index) }
                        Rectangle {
                            width: libraryCard.width
                            height: 110
                            radius: 10
                            color: AppTheme.dialogBackground
                            border.color: AppTheme.dividerColor
                            border.width: 1
                            Column {
                                x: 10
                                y: 8
                                width: parent.width - 20
                                spacing: 3
                                Row {
                                    spacing: 6
                                    width: parent.width
                                    LibraryTypeIcon {
                                        id: libraryIcon
                                        width: 26
                                        height: 26
                                        source: libraryCard.modelData.icon
                                    }
                                    Text {
                                        width: parent.width - 32
                                        anchors.verticalCenter: parent.verticalCenter
                                        text: libraryCard.modelData.name
                                        textFormat: Text.PlainText
                                        elide: Text.ElideRight
                                        maximumLineCount: 1
                                        color: AppTheme.titleColor
                                        font.pixelSize: 14
                                    }
                                }
                                Text {
                                    width: parent.width
                                    text: libraryCard.modelData.typeName
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    maximumLineCount: 1
                                    color: AppTheme.primary
                                    font.pixelSize: 12
                                }
                                Text {
                                    width: parent.width
                                    text: libraryCard.modelData.url
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    maximumLineCount: 1
                                    color: AppTheme.hintColor
                                    font.pixelSize: 11
                                }
                                Row {
                                    spacing: 4
                                    Repeater {
                                        model: {
                                            const d = libraryCard.modelData
                                            const chips = [{ text: "ID " + d.id, on: true },
                                                           { text: "首页", on: d.isMain },
                                                           { text: "搜索", on: d.isSearch }]
                                            if (d.isAdult)
                                                chips.push({ text: "成人", on: true })
                                            return chips
                                        }
                                        delegate: Rectangle {
                                            required property var modelData
                                            objectName: "aiLibraryChip"
                                            property string chipText: modelData.text
                                            property bool highlighted: modelData.on
                                            width: chipLabel.implicitWidth + 10
                                            height: 18
                                            radius: 9
                                            color: modelData.on ? AppTheme.primary : "#9e9e9e"
                                            Text {
                                                id: chipLabel
                                                anchors.centerIn: parent
                                                text: parent.modelData.text
                                                textFormat: Text.PlainText
                                                color: "white"
                                                font.pixelSize: 10
                                            }
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
            }

            // Options to choose from, numbered.
            Column {
                objectName: "aiOptions"
                visible: bubble.kind === "options" && bubble.options.length > 0
                spacing: 8
                Repeater {
                    model: bubble.kind === "options" ? bubble.options : []
                    delegate: FocusButton {
                        id: optionCard
                        objectName: "aiOptionCard"
                        required property int index
                        required property var modelData
                        width: Math.min(360, contentColumn.width)
                        height: optionBody.height
                        accessibleName: modelData.label
                        tapAction: function () { if (bubble.sheetState) bubble.sheetState.runOptionAt(bubble.index, optionCard.index) }
                        Rectangle {
                            id: optionBody
                            width: optionCard.width
                            height: optionColumn.height + 16
                            radius: 10
                            color: AppTheme.dialogBackground
                            border.color: AppTheme.dividerColor
                            border.width: 1
                            Rectangle {
                                id: badge
                                x: 10
                                y: 8
                                width: 22
                                height: 22
                                radius: 11
                                color: AppTheme.primary
                                Text {
                                    anchors.centerIn: parent
                                    text: String(optionCard.index + 1)
                                    textFormat: Text.PlainText
                                    color: "white"
                                    font.pixelSize: 12
                                }
                            }
                            Column {
                                id: optionColumn
                                x: badge.x + badge.width + 8
                                y: 8
                                width: optionCard.width - x - 10
                                spacing: 2
                                Text {
                                    objectName: "aiOptionLabel"
                                    width: parent.width
                                    text: optionCard.modelData.label
                                    textFormat: Text.PlainText
                                    wrapMode: Text.Wrap
                                    maximumLineCount: 2
                                    elide: Text.ElideRight
                                    color: AppTheme.primary
                                    font.pixelSize: 14
                                }
                                Text {
                                    objectName: "aiOptionDescription"
                                    visible: optionCard.modelData.description !== ""
                                    width: parent.width
                                    text: optionCard.modelData.description
                                    textFormat: Text.PlainText
                                    wrapMode: Text.Wrap
                                    maximumLineCount: 2
                                    elide: Text.ElideRight
                                    color: AppTheme.hintColor
                                    font.pixelSize: 12
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
