import QtQuick
import Tavolen.Ui
import "Icons.js" as Icons

// The poster card of a video: the cover with badges for the rating (top right), the unplayed
// episodes (top left) and the year (bottom right), and the title on two lines under it. A tap
// calls tapAction; a long press searches for the title ("vod").
FocusButton {
    id: card

    // A VideoBean or an object with name, cover, rating, year and unplayedCount.
    property var item: null
    property var headers: ({})
    property bool local: false
    // Called with ("vod", the name); the window's openSearchPage when unset.
    property var openSearchPage: null

    readonly property string name: item && item.name ? String(item.name) : ""
    readonly property string rating: item && item.rating !== undefined && item.rating !== null ? String(item.rating) : ""
    readonly property string year: item && item.year !== undefined && item.year !== null ? String(item.year) : ""
    readonly property int unplayedCount: item && item.unplayedCount ? Number(item.unplayedCount) : 0
    readonly property alias coverImage: poster
    readonly property alias ratingBadge: ratingBadge
    readonly property alias unplayedBadge: unplayedBadge
    readonly property alias yearBadge: yearBadge
    readonly property alias titleText: title

    function searchTitle() {
        const open = card.openSearchPage !== null ? card.openSearchPage
                                                   : (card.Window.window ? card.Window.window.openSearchPage : null)
        if (typeof open === "function")
            open("vod", card.name)
    }

    radius: 6
    accessibleName: name
    longPressAction: searchTitle

    RoundedBox {
        anchors.fill: parent
        radius: 6
        padding: 1

        Item {
            width: parent.width
            height: parent.height

            Item {
                id: posterArea
                width: parent.width
                height: Math.max(0, parent.height - title.height - 6)
                clip: true

                CoverImage {
                    id: poster
                    anchors.fill: parent
                    source: card.item && card.item.cover ? String(card.item.cover) : ""
                    radius: 6
                    headers: card.headers
                    local: card.local
                    accessibleName: card.name
                }

                RoundedBox {
                    id: ratingBadge
                    objectName: "ratingBadge"
                    visible: card.rating !== ""
                    anchors.top: parent.top
                    anchors.right: parent.right
                    anchors.margins: 2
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
                            path: Icons.star
                            color: "#F59E0B"
                        }
                        Text {
                            text: card.rating
                            textFormat: Text.PlainText
                            color: "#F59E0B"
                            font.pixelSize: 10
                        }
                    }
                }

                Rectangle {
                    id: unplayedBadge
                    objectName: "unplayedBadge"
                    visible: card.unplayedCount !== 0
                    anchors.top: parent.top
                    anchors.left: parent.left
                    anchors.margins: 2
                    width: 20
                    height: 20
                    radius: 10
                    color: AppTheme.primary
                    Text {
                        anchors.centerIn: parent
                        text: String(card.unplayedCount)
                        color: "white"
                        font.pixelSize: 10
                    }
                }

                RoundedBox {
                    id: yearBadge
                    objectName: "yearBadge"
                    visible: card.year !== ""
                    anchors.bottom: parent.bottom
                    anchors.right: parent.right
                    anchors.margins: 2
                    radius: 10
                    color: AppTheme.cardColor
                    horizontalPadding: 4
                    verticalPadding: 1
                    Text {
                        text: card.year
                        textFormat: Text.PlainText
                        color: AppTheme.bodyColor
                        font.pixelSize: AppTheme.bodySmall
                        maximumLineCount: 1
                        elide: Text.ElideRight
                    }
                }
            }

            // The added line break gives every title the height of two lines.
            Text {
                id: title
                objectName: "cardTitle"
                anchors.bottom: parent.bottom
                width: parent.width
                text: card.name + "\n"
                textFormat: Text.PlainText
                color: AppTheme.bodyColor
                font.pixelSize: AppTheme.bodyMedium
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
        }
    }
}
