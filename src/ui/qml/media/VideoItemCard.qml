import QtQuick
import Tavolen.Ui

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

    // The face is drawn flat: the cover (its corners rounded by its own shader), three small
    // badges and the title, each placed on the card itself. No clip, layer or container item:
    // a card costs about what a plain image with its texts costs, in a grid of hundreds.
    CoverImage {
        id: poster
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 1
        height: Math.max(0, card.height - 2 - title.height - 6)
        source: card.item && card.item.cover ? String(card.item.cover) : ""
        radius: 6
        headers: card.headers
        local: card.local
        accessibleName: card.name
    }

    Rectangle {
        id: ratingBadge
        objectName: "ratingBadge"
        visible: card.rating !== ""
        anchors.top: poster.top
        anchors.right: poster.right
        anchors.margins: 2
        // Never wider than the cover it sits on.
        width: Math.min(ratingText.implicitWidth + 8, Math.max(0, poster.width - 4))
        height: ratingText.implicitHeight + 2
        radius: 10
        color: AppTheme.cardColor
        // The star is a glyph of the rating's own text: one text node, no picture per card.
        Text {
            id: ratingText
            x: 4
            y: 1
            width: Math.max(0, parent.width - 8)
            text: "\u2605 " + card.rating
            textFormat: Text.PlainText
            color: "#F59E0B"
            font.pixelSize: 10
            maximumLineCount: 1
            elide: Text.ElideRight
        }
    }

    Rectangle {
        id: unplayedBadge
        objectName: "unplayedBadge"
        visible: card.unplayedCount !== 0
        anchors.top: poster.top
        anchors.left: poster.left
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

    Rectangle {
        id: yearBadge
        objectName: "yearBadge"
        visible: card.year !== ""
        anchors.bottom: poster.bottom
        anchors.right: poster.right
        anchors.margins: 2
        width: Math.min(yearText.implicitWidth + 8, Math.max(0, poster.width - 4))
        height: yearText.implicitHeight + 2
        radius: 10
        color: AppTheme.cardColor
        Text {
            id: yearText
            x: 4
            y: 1
            width: Math.max(0, parent.width - 8)
            text: card.year
            textFormat: Text.PlainText
            color: AppTheme.bodyColor
            font.pixelSize: AppTheme.bodySmall
            maximumLineCount: 1
            elide: Text.ElideRight
        }
    }

    // The added line break gives every title the height of two lines.
    Text {
        id: title
        objectName: "cardTitle"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 1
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
