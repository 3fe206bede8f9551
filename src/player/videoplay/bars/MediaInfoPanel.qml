import QtQuick
import Tavolen.Ui
import Tavolen.Player

// The media information of the video player (opened in a dialog by the top bar): the current
// entry's cover, name, date, synopsis and file, then its video, audio and subtitle tracks as
// the engine reports them when the panel opens. Up and Down scroll it.
Flickable {
    id: panel
    objectName: "mediaInfoPanel"

    // The page's bar state.
    required property VideoPlayBarState barState
    property var dialog
    // Read when the panel opens (and when the page's controller is set).
    readonly property var info: panel.barState.controller !== undefined ? panel.barState.mediaInfo() : ({})

    function scrollBy(dy) {
        contentY = Math.max(0, Math.min(contentHeight - height, contentY + dy))
    }

    implicitWidth: 320
    implicitHeight: Math.min(360, body.implicitHeight)
    width: implicitWidth
    height: implicitHeight
    contentWidth: width
    contentHeight: body.implicitHeight
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    focus: true
    activeFocusOnTab: true
    Keys.onUpPressed: scrollBy(-60)
    Keys.onDownPressed: scrollBy(60)

    Column {
        id: body
        width: panel.width
        spacing: 0

        CoverImage {
            objectName: "mediaInfoCover"
            visible: panel.info.cover !== ""
            width: parent.width
            height: visible ? 140 : 0
            radius: 6
            source: panel.info.cover
            headers: panel.barState.logoHeaders
        }
        Item { width: 1; height: panel.info.cover !== "" ? 10 : 0 }
        Text {
            objectName: "mediaInfoName"
            width: parent.width
            text: panel.info.name
            textFormat: Text.PlainText
            color: AppTheme.titleColor
            font.pixelSize: AppTheme.titleSmall
            font.weight: Font.Bold
            wrapMode: Text.Wrap
        }
        Repeater {
            model: [panel.info.premiereDate, panel.info.synopsis, panel.info.file].filter((t) => t !== "")
            Text {
                required property var modelData
                width: body.width
                topPadding: 6
                text: modelData
                textFormat: Text.PlainText
                color: AppTheme.bodyColor
                font.pixelSize: AppTheme.bodyMedium
                wrapMode: Text.WrapAnywhere
            }
        }
        Repeater {
            model: panel.info.sections
            Column {
                id: section
                required property var modelData
                required property int index
                objectName: "mediaInfoSection" + index
                width: body.width
                topPadding: 10
                spacing: 6
                SectionHeader {
                    width: parent.width
                    title: section.modelData.title
                }
                Text {
                    visible: section.modelData.missing !== ""
                    text: section.modelData.missing
                    textFormat: Text.PlainText
                    color: AppTheme.hintColor
                    font.pixelSize: AppTheme.bodyMedium
                }
                Repeater {
                    model: section.modelData.cards
                    Rectangle {
                        id: trackCard
                        required property var modelData
                        objectName: "trackCard"
                        width: section.width
                        height: cardLines.implicitHeight + 16
                        radius: 6
                        color: AppTheme.cardColor
                        Column {
                            id: cardLines
                            x: 10
                            y: 8
                            width: parent.width - 20
                            spacing: 2
                            Repeater {
                                model: trackCard.modelData
                                Text {
                                    required property var modelData
                                    width: cardLines.width
                                    text: modelData
                                    textFormat: Text.PlainText
                                    color: AppTheme.bodyColor
                                    font.pixelSize: AppTheme.bodySmall
                                    wrapMode: Text.WrapAnywhere
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
