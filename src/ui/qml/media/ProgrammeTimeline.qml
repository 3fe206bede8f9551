import QtQuick
import Tavolen.Ui

// A vertical timeline: per entry the leading view, a 12 px dot and the header on one line, then a
// 2 px line in the entry's colour down to the next entry beside the content. The last entry has no
// line. Texts inside the views may take the default styles below (`timeline` is set on a view's
// root item when it has such a property).
Column {
    id: timeline
    objectName: "programmeTimeline"

    // ProgrammeTimelineEntry objects, top to bottom.
    property var entries: []
    // The width range of the leading column.
    property real leadingMinWidth: 0
    property real leadingMaxWidth: Number.POSITIVE_INFINITY
    readonly property real columnGap: 20
    readonly property real entryGap: 0
    readonly property real dotSize: 12

    readonly property color textColor: AppTheme.bodyColor
    readonly property color leadingTextColor: Qt.rgba(textColor.r, textColor.g, textColor.b, 0.7)
    readonly property int leadingTextWeight: Font.Medium
    readonly property color headerTextColor: Qt.rgba(textColor.r, textColor.g, textColor.b, 0.87)
    readonly property int headerTextWeight: Font.DemiBold
    readonly property color contentTextColor: Qt.rgba(textColor.r, textColor.g, textColor.b, 0.6)

    // The row of entry `i` (dotLine, connector, leadingItem, headerItem, contentItem).
    function rowAt(i) { return rows.itemAt(i) }

    spacing: entryGap

    Repeater {
        id: rows
        model: timeline.entries.length
        delegate: Column {
            id: row
            required property int index
            readonly property var entry: timeline.entries[index]
            readonly property bool last: index === timeline.entries.length - 1
            readonly property real leadingWidth: Math.max(timeline.leadingMinWidth,
                Math.min(timeline.leadingMaxWidth, leadingLoader.item ? leadingLoader.item.implicitWidth : 0))
            readonly property real contentX: leadingWidth + timeline.columnGap + timeline.dotSize + timeline.columnGap
            readonly property alias dotLine: dotLine
            readonly property alias dot: dot
            readonly property alias connector: connector
            readonly property alias leadingItem: leadingLoader.item
            readonly property alias headerItem: headerLoader.item
            readonly property alias contentItem: contentLoader.item
            width: timeline.width

            function giveStyle(item) {
                if (item && item.hasOwnProperty("timeline"))
                    item.timeline = timeline
            }

            Item {
                id: dotLine
                width: row.width
                height: Math.max(timeline.dotSize, leadingLoader.height, headerLoader.height)
                Item {
                    width: row.leadingWidth
                    height: parent.height
                    clip: true
                    Loader {
                        id: leadingLoader
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        sourceComponent: row.entry ? row.entry.leading : null
                        onLoaded: row.giveStyle(item)
                    }
                }
                Rectangle {
                    id: dot
                    x: row.leadingWidth + timeline.columnGap
                    anchors.verticalCenter: parent.verticalCenter
                    width: timeline.dotSize
                    height: timeline.dotSize
                    radius: timeline.dotSize / 2
                    color: row.entry ? row.entry.color : "transparent"
                }
                Loader {
                    id: headerLoader
                    x: row.contentX
                    width: Math.max(0, row.width - row.contentX)
                    anchors.verticalCenter: parent.verticalCenter
                    sourceComponent: row.entry ? row.entry.header : null
                    onLoaded: row.giveStyle(item)
                }
            }

            Item {
                width: row.width
                height: contentLoader.y + contentLoader.height
                Rectangle {
                    id: connector
                    objectName: "connector"
                    visible: !row.last
                    x: row.leadingWidth + timeline.columnGap + (timeline.dotSize - width) / 2
                    width: 2
                    height: parent.height
                    color: row.entry ? row.entry.color : "transparent"
                }
                Loader {
                    id: contentLoader
                    x: row.contentX
                    y: 8
                    width: Math.max(0, row.width - row.contentX)
                    sourceComponent: row.entry ? row.entry.content : null
                    onLoaded: row.giveStyle(item)
                }
            }
        }
    }
}
