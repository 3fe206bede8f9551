import QtQuick
import QtQuick.Controls
import Tavolen.Ui
import "ClockTime.js" as ClockTime

// The content of the live player's programme dialog: the channel's programmes as a timeline,
// 280 wide, at most 360 high, scrolling. Up and Down scroll it from the keyboard. It opens with
// the programme on air (else the next one to come) at the top, as far as the list lets it.
// `channel`: an EpgChannelBean (or an object with a `programmes` list of {start, stop, title},
// times in seconds since the epoch). The list is read once, when the dialog is built.
Flickable {
    id: dialog
    objectName: "epgProgrammeDialog"

    property var channel: null
    // Seconds since the epoch that decide which programmes have ended; now when unset.
    property var now: undefined
    readonly property alias timeline: timeline
    readonly property real step: 60
    // The entry shown first: the programme on air, else the first one to come; -1 when every
    // programme has ended (the list then opens at its start).
    property int openingIndex: -1
    // The list keeps the opening entry in place while it lays out, until the user scrolls.
    property bool followOpening: true

    // The index of the programme on air at `nowSeconds`, else of the first one still to come, or -1.
    function openingIndexOf(programmes, nowSeconds) {
        const current = nowSeconds !== undefined ? nowSeconds : Date.now() / 1000
        let next = -1
        for (let i = 0; i < programmes.length; ++i) {
            const start = Number(programmes[i].start)
            const stop = Number(programmes[i].stop)
            if (start <= current && current <= stop)
                return i
            if (next < 0 && start > current)
                next = i
        }
        return next
    }

    function showOpening() {
        if (!followOpening || openingIndex < 0)
            return
        const row = timeline.rowAt(openingIndex)
        if (!row)
            return
        contentY = Math.max(0, Math.min(contentHeight - height, row.y))
    }

    // The timeline entry of one programme: its local start time "HH:mm:ss", its title, and the
    // theme's primary colour once it has ended, grey #9E9E9E otherwise.
    function buildProgrammeEntry(programme, nowSeconds) {
        const current = nowSeconds !== undefined ? nowSeconds : Date.now() / 1000
        return entryComponent.createObject(dialog, {
            startText: ClockTime.formatClockTime(programme.start),
            title: programme.title || "",
            color: Number(programme.stop) < current ? AppTheme.primary : "#9E9E9E"
        })
    }

    function scrollBy(delta) {
        followOpening = false
        const target = Math.max(0, Math.min(contentHeight - height, contentY + delta))
        if (Math.abs(target - contentY) < 0.5)
            return false
        contentY = target
        return true
    }

    width: 280
    implicitWidth: 280
    implicitHeight: Math.min(360, timeline.height)
    height: implicitHeight
    contentWidth: width
    contentHeight: timeline.height
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    flickableDirection: Flickable.VerticalFlick
    focus: true
    activeFocusOnTab: true
    Accessible.role: Accessible.List
    Accessible.name: qsTr("programme_guide")

    onMovementStarted: followOpening = false
    onContentHeightChanged: showOpening()
    onHeightChanged: showOpening()

    Keys.onUpPressed: (event) => { event.accepted = dialog.scrollBy(-dialog.step) }
    Keys.onDownPressed: (event) => { event.accepted = dialog.scrollBy(dialog.step) }

    // The list takes the focus as a whole (Up and Down scroll it): its frame shows it. A child
    // of the list itself, not of its content, so it stays while the programmes scroll.
    Rectangle {
        objectName: "programmeGuideFocus"
        parent: dialog
        anchors.fill: parent
        z: 1
        visible: dialog.activeFocus
        color: "transparent"
        radius: 6
        border.width: 2
        border.color: AppTheme.primary
    }

    ScrollBar.vertical: ScrollBar { policy: dialog.contentHeight > dialog.height ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff }

    Component.onCompleted: {
        const programmes = channel && channel.programmes ? channel.programmes : []
        const built = []
        for (let i = 0; i < programmes.length; ++i)
            built.push(buildProgrammeEntry(programmes[i], now))
        openingIndex = openingIndexOf(programmes, now)
        timeline.entries = built
        showOpening()
    }

    Component {
        id: entryComponent
        ProgrammeTimelineEntry {
            id: entry
            property string startText
            property string title
            leading: Component {
                Text {
                    text: entry.startText
                    textFormat: Text.PlainText
                    color: AppTheme.bodyColor
                    font.pixelSize: AppTheme.bodySmall
                }
            }
            header: Component { Item {} }
            content: Component {
                Text {
                    topPadding: 10
                    bottomPadding: 14
                    text: entry.title
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: AppTheme.bodyColor
                    font.pixelSize: AppTheme.bodyMedium
                }
            }
        }
    }

    ProgrammeTimeline {
        id: timeline
        width: dialog.width
        leadingMinWidth: 50
        leadingMaxWidth: 50
        onPositioningComplete: dialog.showOpening()
    }
}
