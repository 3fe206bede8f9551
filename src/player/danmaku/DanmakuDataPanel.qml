import QtQuick
import QtQuick.Controls
import Tavolen.Ui
import Tavolen.Player

// The loaded comments of the current danmaku match: the work and episode over the list of
// comments with their times. Shows the match as it was when the panel opened.
Item {
    id: panel
    objectName: "danmakuDataPanel"

    property DanmakuService service: null
    property var dialog: null
    // Taken once when the panel is made.
    property var match: ({ hasComments: false, commentCount: 0 })
    readonly property bool hasComments: match.hasComments === true
    readonly property alias commentList: commentList

    implicitWidth: 360
    implicitHeight: hasComments ? 420 : 300
    width: implicitWidth
    height: implicitHeight

    Component.onCompleted: if (service) match = service.matchSnapshot()

    PageStateView {
        anchors.fill: parent
        pageState: ({ status: panel.hasComments ? 3 : 1 })

        Row {
            id: header
            objectName: "danmakuDataHeader"
            width: parent.width
            spacing: 10
            CoverImage {
                width: 70
                height: 90
                radius: 6
                source: panel.match.imageUrl || ""
                accessibleName: panel.match.animeTitle || ""
            }
            Column {
                width: parent.width - 80
                spacing: 2
                Text {
                    width: parent.width
                    text: panel.match.animeTitle || ""
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: AppTheme.titleColor
                    font.pixelSize: AppTheme.titleSmall
                    font.weight: Font.Bold
                }
                DanmakuInfoLine { width: parent.width; text: qsTr("source") + ": " + (panel.match.sourceName || "") }
                DanmakuInfoLine {
                    width: parent.width
                    text: qsTr("type") + ": " + (panel.match.typeDescription || "") + " (" + (panel.match.episodeCount || 0) + ")"
                }
                DanmakuInfoLine { width: parent.width; text: qsTr("episode_label") + ": " + (panel.match.episodeTitle || "") }
                DanmakuInfoLine {
                    objectName: "danmakuDataCount"
                    width: parent.width
                    text: qsTr("danmu_count_label") + ": " + (panel.match.commentCount || 0)
                }
            }
        }

        ListView {
            id: commentList
            objectName: "danmakuCommentList"
            anchors.top: header.bottom
            anchors.topMargin: 10
            width: parent.width
            height: parent.height - header.height - 10
            clip: true
            spacing: 4
            focus: true
            activeFocusOnTab: true
            boundsBehavior: Flickable.StopAtBounds
            model: panel.hasComments && panel.service ? panel.service.matchComments : null
            // A read-only list: the arrows scroll it.
            Keys.onUpPressed: (event) => { event.accepted = !atYBeginning; flick(0, 800) }
            Keys.onDownPressed: (event) => { event.accepted = !atYEnd; flick(0, -800) }
            ScrollBar.vertical: ScrollBar { policy: commentList.contentHeight > commentList.height ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff }
            delegate: Rectangle {
                required property string timeText
                required property string text
                width: commentList.width
                height: line.implicitHeight + 12
                radius: 4
                color: "transparent"
                border.width: 0.5
                border.color: AppTheme.hintColor
                Row {
                    id: line
                    x: 8
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 10
                    Text {
                        // On the first line of the comment, whatever the fonts' heights.
                        anchors.baseline: commentText.baseline
                        text: parent.parent.timeText
                        textFormat: Text.PlainText
                        color: AppTheme.hintColor
                        font.pixelSize: AppTheme.bodyMedium
                    }
                    Text {
                        id: commentText
                        width: commentList.width - 90
                        text: parent.parent.text
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: AppTheme.bodyColor
                        font.pixelSize: AppTheme.bodyMedium
                    }
                }
            }
        }
    }
}
