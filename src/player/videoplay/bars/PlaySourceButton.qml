import QtQuick
import Tavolen.Ui
import Tavolen.Player
import "BarIcons.js" as BarIcons

// The play-source sheet: one card per link of the current episode; choosing another link
// restarts playback on it, choosing the current one only closes the sheet.
PopoverButton {
    id: button
    objectName: "playSourceButton"

    // The page's bar state.
    required property VideoPlayBarState barState
    property real iconSize: 26
    property color iconColor: "white"

    title: qsTr("play_source")
    titleColor: "white"
    accessibleName: qsTr("play_source")

    function choose(index) {
        button.closePopover()
        button.barState.choosePlaySource(index)
    }

    RoundedBox {
        padding: 6
        PathIcon { width: button.iconSize; height: button.iconSize; path: BarIcons.playSource; color: button.iconColor }
    }

    popoverContent: Component {
        Item {
            id: sheet
            objectName: "playSourceSheet"
            readonly property var cards: button.barState.playSources()
            width: 300
            height: cards.length === 0 ? empty.implicitHeight : Math.min(200, list.contentHeight)

            PanelEmptyState {
                id: empty
                objectName: "noPlaySource"
                visible: sheet.cards.length === 0
                anchors.horizontalCenter: parent.horizontalCenter
                text: qsTr("no_play_source")
            }

            ListView {
                id: list
                objectName: "playSourceList"
                visible: sheet.cards.length > 0
                anchors.fill: parent
                clip: true
                spacing: 8
                boundsBehavior: Flickable.StopAtBounds
                keyNavigationEnabled: false
                model: sheet.cards
                delegate: FocusButton {
                    id: card
                    required property int index
                    required property var modelData
                    objectName: "playSourceCard" + index
                    width: list.width
                    height: cardBox.height
                    radius: 10
                    accessibleName: modelData.name
                    tapAction: () => button.choose(card.index)
                    Rectangle {
                        id: cardBox
                        width: card.width
                        height: lines.implicitHeight + 16
                        radius: 10
                        color: Qt.rgba(44 / 255, 44 / 255, 46 / 255, 1)
                        border.width: 1
                        border.color: card.modelData.current ? AppTheme.primary : AppTheme.bodyColor
                        Column {
                            id: lines
                            x: 8
                            y: 8
                            width: parent.width - 16
                            spacing: 4
                            Text {
                                width: parent.width
                                text: card.modelData.name
                                textFormat: Text.PlainText
                                color: card.modelData.current ? AppTheme.primary : "white"
                                font.pixelSize: 13
                                wrapMode: Text.WrapAnywhere
                                maximumLineCount: 3
                                elide: Text.ElideRight
                            }
                            Text {
                                width: parent.width
                                text: card.modelData.address
                                textFormat: Text.PlainText
                                color: AppTheme.bodyColor
                                font.pixelSize: AppTheme.bodySmall
                                wrapMode: Text.WrapAnywhere
                                maximumLineCount: 3
                                elide: Text.ElideRight
                            }
                            Flow {
                                width: parent.width
                                spacing: 10
                                visible: card.modelData.containerRow.length > 0
                                Repeater {
                                    model: card.modelData.containerRow
                                    Text {
                                        required property var modelData
                                        text: modelData
                                        textFormat: Text.PlainText
                                        color: AppTheme.bodyColor
                                        font.pixelSize: AppTheme.bodySmall
                                    }
                                }
                            }
                            Flow {
                                width: parent.width
                                spacing: 10
                                visible: card.modelData.streamRow.length > 0
                                Repeater {
                                    model: card.modelData.streamRow
                                    Text {
                                        required property var modelData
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

            FocusCurrentEntry { view: list; entries: sheet.cards }
        }
    }
}
