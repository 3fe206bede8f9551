import QtQuick
import QtQuick.Controls
import Tavolen.Ui
import Tavolen.Audiobook
import "AudiobookIcons.js" as AudiobookIcons

// The book's cover, title and facts, its people, tags, genres and series (each opens the book
// list filtered by it), where it was last listened to, and the play or continue button.
FocusScope {
    id: header
    objectName: "audiobookDetailHeader"

    property AudiobookDetailCtr ctr: null
    readonly property var book: ctr ? ctr.book : ({})
    readonly property alias playButton: playButton
    readonly property alias lastPlayRow: lastPlayRow
    readonly property alias playToRow: playToRow
    readonly property alias factRow: factRow

    function names(list) {
        const out = []
        for (let i = 0; list && i < list.length; ++i)
            out.push(list[i].name)
        return out
    }

    Flickable {
        id: scroller
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.height + 20
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { policy: scroller.contentHeight > scroller.height ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff }

        Column {
            id: column
            x: 20
            y: 10
            width: scroller.width - 40
            spacing: 10

            CoverImage {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 260
                height: 260
                radius: 10
                source: header.book.cover || ""
                headers: header.ctr ? header.ctr.imageHeaders : ({})
                accessibleName: header.book.title || ""
            }
            Text {
                objectName: "audiobookTitle"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: header.book.title || ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: AppTheme.titleColor
                font.pixelSize: AppTheme.titleMedium
                font.weight: Font.Bold
            }
            Row {
                id: factRow
                objectName: "audiobookFacts"
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 6
                Repeater {
                    model: header.book.facts || []
                    delegate: RoundedBox {
                        required property var modelData
                        objectName: "audiobookFact"
                        radius: 10
                        color: AppTheme.cardColor
                        horizontalPadding: 10
                        verticalPadding: 4
                        Text {
                            text: modelData
                            textFormat: Text.PlainText
                            color: AppTheme.bodyColor
                            font.pixelSize: 12
                        }
                    }
                }
            }
            AudiobookChipRow {
                objectName: "authorRow"
                width: parent.width
                textSize: 14
                texts: header.names(header.book.authors)
                chooseAction: function (i) { header.ctr.openList(1, header.book.authors[i].id) }
            }
            Text {
                objectName: "audiobookDescription"
                width: parent.width
                visible: text !== ""
                text: header.book.description || ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 4
                elide: Text.ElideRight
                color: AppTheme.bodyColor
                font.pixelSize: AppTheme.bodyMedium
            }
            AudiobookChipRow {
                objectName: "narratorRow"
                width: parent.width
                label: qsTr("narrator")
                texts: header.book.narrators || []
                chooseAction: function (i) { header.ctr.openList(2, header.book.narrators[i]) }
            }
            AudiobookChipRow {
                objectName: "tagRow"
                width: parent.width
                label: qsTr("tag")
                texts: header.book.tags || []
                chooseAction: function (i) { header.ctr.openList(4, header.book.tags[i]) }
            }
            AudiobookChipRow {
                objectName: "categoryRow"
                width: parent.width
                label: qsTr("category")
                texts: header.book.genres || []
                chooseAction: function (i) { header.ctr.openList(3, header.book.genres[i]) }
            }
            AudiobookChipRow {
                objectName: "seriesRow"
                width: parent.width
                label: qsTr("series")
                texts: header.names(header.book.series)
                chooseAction: function (i) { header.ctr.openList(5, header.book.series[i].id) }
            }
            AudiobookChipRow {
                id: lastPlayRow
                objectName: "lastPlayRow"
                width: parent.width
                label: qsTr("last_play")
                texts: header.book.played ? [header.book.lastPlay] : []
            }
            AudiobookChipRow {
                id: playToRow
                objectName: "playToRow"
                width: parent.width
                label: qsTr("play_to")
                texts: header.book.played && header.book.playToName !== ""
                       ? [header.book.playToName, header.book.playToTime] : []
            }
            FocusButton {
                id: playButton
                objectName: "audiobookPlayButton"
                anchors.horizontalCenter: parent.horizontalCenter
                radius: 20
                width: Math.max(140, playFace.implicitWidth)
                height: playFace.implicitHeight
                accessibleName: playText.text
                tapAction: function () { if (header.ctr) header.ctr.play() }
                Rectangle {
                    anchors.fill: parent
                    radius: 20
                    color: AppTheme.accent
                }
                Row {
                    id: playFace
                    anchors.centerIn: parent
                    padding: 10
                    spacing: 6
                    Text {
                        id: playText
                        objectName: "audiobookPlayText"
                        anchors.verticalCenter: parent.verticalCenter
                        text: header.book.played ? qsTr("continue_play") : qsTr("actionPlay")
                        color: "white"
                        font.pixelSize: AppTheme.bodyMedium
                    }
                    PathIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 15
                        height: 15
                        path: AudiobookIcons.playCircle
                        color: "white"
                    }
                }
            }
        }
    }
}
