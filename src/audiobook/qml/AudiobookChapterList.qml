import QtQuick
import QtQuick.Controls
import Tavolen.Ui
import Tavolen.Audiobook

// The book's chapters (its audio tracks) in order: the file name (in the accent colour for the
// one the audiobook player plays), the size and the length. A row plays its chapter from the start.
FocusScope {
    id: chapters
    objectName: "audiobookChapterList"

    property AudiobookDetailCtr ctr: null
    readonly property var tracks: ctr && ctr.book.tracks ? ctr.book.tracks : []
    readonly property alias list: list

    Text {
        id: titleText
        x: 10
        y: 10
        text: qsTr("chapter_list")
        color: AppTheme.titleColor
        font.pixelSize: AppTheme.titleMedium
        font.weight: Font.Bold
    }
    ListView {
        id: list
        objectName: "chapterListView"
        y: titleText.y + titleText.height + 10
        width: chapters.width - 10
        height: chapters.height - y
        clip: true
        spacing: 4
        boundsBehavior: Flickable.StopAtBounds
        keyNavigationEnabled: false
        model: chapters.tracks.length
        ScrollBar.vertical: ScrollBar { policy: list.contentHeight > list.height ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff }
        delegate: FocusButton {
            id: rowButton
            required property int index
            readonly property var track: chapters.tracks[index]
            readonly property bool playing: chapters.ctr !== null && index === chapters.ctr.playingIndex
            objectName: "chapterRow"
            width: list.width
            height: rowColumn.implicitHeight + 12
            radius: 6
            accessibleName: track ? track.fileName : ""
            tapAction: function () { if (chapters.ctr) chapters.ctr.playChapter(rowButton.index) }
            Column {
                id: rowColumn
                x: 10
                y: 6
                width: rowButton.width - 20
                spacing: 2
                Text {
                    objectName: "chapterName"
                    width: parent.width
                    text: rowButton.track ? rowButton.track.fileName : ""
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: rowButton.playing ? AppTheme.accent : AppTheme.bodyColor
                    font.pixelSize: AppTheme.bodyMedium
                }
                Text {
                    objectName: "chapterSize"
                    visible: text !== ""
                    text: rowButton.track ? rowButton.track.sizeText : ""
                    textFormat: Text.PlainText
                    color: AppTheme.bodyColor
                    font.pixelSize: 11
                }
                Text {
                    objectName: "chapterTime"
                    text: rowButton.track ? rowButton.track.timeText : ""
                    textFormat: Text.PlainText
                    color: AppTheme.bodyColor
                    font.pixelSize: 11
                }
            }
        }
    }
}
