import QtQuick
import QtQuick.Controls
import Tavolen.Ui

// The episodes of one danmaku work, the current one framed; 200 ms after its first frame, the list
// scrolls to the current episode. Choosing a row closes the dialog and hands its index on.
Item {
    id: box
    objectName: "danmakuEpisodeDialog"

    property int currentIndex: 0
    // Episode titles.
    property var episodes: []
    // Called with the chosen index.
    property var onSelect: null
    property var dialog: null
    readonly property alias list: list
    // Set once the user moves to another row: the delayed scroll then leaves them where they are.
    property bool moved: false

    implicitWidth: 360
    implicitHeight: Math.min(360, Math.max(48, list.contentHeight))
    width: implicitWidth
    height: implicitHeight

    AfterFirstFrame {
        id: reveal
        objectName: "episodeReveal"
        delay: 200
        onElapsed: {
            if (box.moved || box.currentIndex < 0 || box.currentIndex >= list.count)
                return
            list.positionViewAtIndex(box.currentIndex, ListView.Center)
            const row = list.itemAtIndex(box.currentIndex)
            if (row)
                row.forceActiveFocus()
        }
    }

    ListView {
        id: list
        objectName: "danmakuEpisodeList"
        anchors.fill: parent
        clip: true
        spacing: 6
        focus: true
        boundsBehavior: Flickable.StopAtBounds
        keyNavigationEnabled: false
        model: box.episodes
        ScrollBar.vertical: ScrollBar { policy: list.contentHeight > list.height ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff }
        delegate: FocusButton {
            id: row
            objectName: "danmakuEpisode" + index
            required property int index
            required property var modelData
            readonly property bool current: index === box.currentIndex
            focus: current
            onActiveFocusChanged: if (activeFocus && !current) box.moved = true
            width: list.width
            height: 42
            radius: 8
            accessibleName: String(modelData)
            tapAction: () => {
                const chosen = row.index
                const select = box.onSelect
                if (box.dialog)
                    box.dialog.close()
                if (select)
                    select(chosen)
            }
            Rectangle {
                anchors.fill: parent
                radius: 8
                color: "transparent"
                border.width: 1
                border.color: row.current ? AppTheme.primary : AppTheme.bodyColor
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    x: 12
                    width: parent.width - 24
                    text: String(row.modelData)
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: row.current ? AppTheme.primary : AppTheme.bodyColor
                    font.pixelSize: AppTheme.bodyMedium
                }
            }
        }
    }
}
