import QtQuick
import Tavolen.Ui
import Tavolen.Pages
import "VideoIcons.js" as VideoIcons

// The library's items to continue watching: the cover with its rating and resume position, the
// title and subtitle under it. A card opens its video (for an episode, its series).
Column {
    id: section
    objectName: "continueWatchSection"

    property LibraryHomeCtr ctr: null
    readonly property var entries: ctr ? ctr.resumeItems : []
    readonly property alias list: strip

    visible: entries.length > 0
    height: visible ? implicitHeight : 0
    leftPadding: 18
    rightPadding: 18
    topPadding: 10

    HorizontalListSection {
        id: strip
        width: section.width - section.leftPadding - section.rightPadding
        title: qsTr("continue_watch")
        rowHeight: 170
        itemSpacing: 10
        model: section.entries.length
        delegate: FocusButton {
            id: card
            required property int index
            readonly property var entry: section.entries[index]
            objectName: "continueCard"
            width: 180
            height: 164
            radius: 6
            accessibleName: entry ? entry.title : ""
            tapAction: function () { if (section.ctr) section.ctr.openResumeItem(card.index) }
            Column {
                width: 180
                spacing: 4
                Item {
                    width: 180
                    height: 110
                    CoverImage {
                        anchors.fill: parent
                        radius: 6
                        source: card.entry ? card.entry.cover : ""
                        headers: section.ctr ? section.ctr.imageHeaders : ({})
                        accessibleName: card.accessibleName
                    }
                    RoundedBox {
                        objectName: "ratingBadge"
                        visible: card.entry !== undefined && card.entry.rating !== ""
                        anchors.top: parent.top
                        anchors.right: parent.right
                        anchors.margins: 4
                        radius: 10
                        color: AppTheme.cardColor
                        horizontalPadding: 4
                        verticalPadding: 1
                        Row {
                            spacing: 2
                            PathIcon {
                                anchors.verticalCenter: parent.verticalCenter
                                width: 10
                                height: 10
                                path: VideoIcons.star
                                color: "#F59E0B"
                            }
                            Text {
                                text: card.entry ? card.entry.rating : ""
                                textFormat: Text.PlainText
                                color: "#F59E0B"
                                font.pixelSize: 10
                            }
                        }
                    }
                    Rectangle {
                        objectName: "positionLabel"
                        anchors.left: parent.left
                        anchors.bottom: parent.bottom
                        anchors.margins: 4
                        width: positionText.implicitWidth + 8
                        height: positionText.implicitHeight + 2
                        radius: 4
                        color: Qt.rgba(0, 0, 0, 180 / 255)
                        visible: positionText.text !== ""
                        Text {
                            id: positionText
                            anchors.centerIn: parent
                            text: card.entry ? card.entry.position : ""
                            textFormat: Text.PlainText
                            color: "white"
                            font.pixelSize: 11
                            maximumLineCount: 1
                        }
                    }
                }
                Text {
                    width: 180
                    text: card.accessibleName
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: AppTheme.bodyColor
                    font.pixelSize: AppTheme.bodyMedium
                }
                Text {
                    width: 180
                    text: card.entry ? card.entry.subtitle : ""
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: AppTheme.hintColor
                    font.pixelSize: AppTheme.bodySmall
                }
            }
        }
    }
}
