import QtQuick
import Tavolen.Ui
import Tavolen.Player

// The live player's information (opened in a dialog by the top bar): the current channel's logo
// and name, then its video and audio tracks as the engine reports them when the panel opens.
// Up and Down scroll it.
Flickable {
    id: panel
    objectName: "liveInfoPanel"

    property LivePlayerCtr controller: null
    property var dialog
    // Read when the panel opens (and when its controller is set).
    readonly property var info: controller ? controller.liveInfo() : ({ name: "null" })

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

        Row {
            width: parent.width
            spacing: 6
            CoverImage {
                id: logo
                objectName: "liveInfoLogo"
                width: 142.2
                height: 80
                radius: 6
                fillMode: Image.PreserveAspectFit
                source: panel.info.cover || ""
                placeholderAsset: "assets/images/ic_live_default.png"
                accessibleName: panel.info.name || ""
            }
            Item {
                width: parent.width - logo.width - parent.spacing
                height: 80
                Text {
                    objectName: "liveInfoName"
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width
                    text: panel.info.name !== undefined ? panel.info.name : "null"
                    textFormat: Text.PlainText
                    color: AppTheme.titleColor
                    font.pixelSize: AppTheme.titleSmall
                    font.weight: Font.Bold
                    wrapMode: Text.Wrap
                    maximumLineCount: 3
                    elide: Text.ElideRight
                }
            }
        }
        Item { width: 1; height: 10 }
        Repeater {
            model: panel.info.sections
            Column {
                id: section
                required property var modelData
                required property int index
                objectName: "liveInfoSection" + index
                width: body.width
                topPadding: index > 0 ? 10 : 0
                spacing: 6
                Text {
                    width: parent.width
                    text: section.modelData.title
                    textFormat: Text.PlainText
                    color: AppTheme.titleColor
                    font.pixelSize: AppTheme.titleSmall
                    font.weight: Font.Bold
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
                        objectName: "liveTrackCard"
                        width: section.width
                        height: cardLines.implicitHeight + 16
                        radius: 14
                        color: AppTheme.cardColor
                        Column {
                            id: cardLines
                            x: 12
                            y: 8
                            width: parent.width - 24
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
