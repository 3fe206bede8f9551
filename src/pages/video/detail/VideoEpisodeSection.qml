import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Tavolen.Ui
import Tavolen.Player
import Tavolen.Pages

// The play sources of the detail page as chips and the episodes of the selected one: cards with
// pictures for the media servers, name chips otherwise. The selected source starts at the
// current episode's, the row scrolled to that episode; the current episode is marked only on its
// own source, and episodes watched or begun show how far. When the current episode moves (the
// player went on by itself), the section follows it once it is shown again, and so does focus
// that was on an episode.
Column {
    id: section
    // The headers a picture is fetched with: a drive's cookie only for the drive's own hosts.
    function headersOf(address) {
        return section.ctr && section.ctr.imageHeaders && address ? section.ctr.imageHeadersFor(address) : ({})
    }
    objectName: "videoEpisodeSection"
    property VideoDetailCtr ctr: null
    property int selectedIndex: 0
    readonly property var sources: ctr ? ctr.sources : []
    readonly property var episodes: selectedIndex >= 0 && selectedIndex < sources.length && sources[selectedIndex].episodes
                                    ? sources[selectedIndex].episodes : null
    readonly property bool cards: ctr ? ctr.episodeCards : false
    // The episode row (cards) or the chip flow, whichever shows.
    readonly property Item episodeView: episodeLoader.item
    readonly property alias sourceRow: header.listView
    readonly property alias viewMoreButton: viewMore
    property var episodeDialog: null
    // The current episode moved while the section was hidden.
    property bool followPending: false

    function isCurrent(index) {
        return ctr !== null && selectedIndex === ctr.groupIndex && index === ctr.playIndex
    }
    function selectSource(index) {
        selectedIndex = index
        if (episodeLoader.item && episodeLoader.item.listView)
            episodeLoader.item.listView.positionViewAtBeginning()
    }
    // The episode item at `index` of the selected source, when it is made.
    function episodeItem(index) {
        const view = episodeLoader.item
        if (!view)
            return null
        if (view.listView) {
            view.listView.positionViewAtIndex(index, ListView.Contain)
            return view.listView.itemAtIndex(index)
        }
        return view.chipAt(index)
    }
    // Gives the key focus to the current episode when its source is selected; false otherwise.
    function focusCurrentEpisode() {
        if (!ctr || selectedIndex !== ctr.groupIndex)
            return false
        const item = episodeItem(ctr.playIndex)
        if (!item)
            return false
        item.forceActiveFocus()
        return true
    }
    // Selects the current episode's source and scrolls its row to that episode; focus on an
    // episode moves on to it.
    function followCurrent() {
        followPending = false
        if (!ctr || ctr.groupIndex < 0 || ctr.groupIndex >= sources.length)
            return
        const focused = Window.activeFocusItem
        const onEpisode = focused !== null && (focused.objectName === "episodeCard" || focused.objectName === "episodeChip")
        selectedIndex = ctr.groupIndex
        Qt.callLater(function () {
            if (onEpisode)
                focusCurrentEpisode()
            else if (episodeLoader.item && episodeLoader.item.listView)
                episodeLoader.item.listView.positionViewAtIndex(ctr.playIndex, ListView.Contain)
        })
    }

    Connections {
        target: section.ctr
        function onCurrentEpisodeChanged() {
            if (section.visible)
                section.followCurrent()
            else
                section.followPending = true
        }
    }
    onVisibleChanged: if (visible && followPending) Qt.callLater(followCurrent)
    Component.onCompleted: followCurrent()
    // Gives the key focus to the selected source's chip; false without sources.
    function focusSources() {
        const chip = header.listView.itemAtIndex(selectedIndex)
        if (!chip)
            return false
        header.listView.positionViewAtIndex(selectedIndex, ListView.Contain)
        chip.forceActiveFocus()
        return true
    }
    function openEpisodeDialog() {
        episodeDialog = dialogComponent.createObject(Overlay.overlay || section)
        episodeDialog.open()
    }

    spacing: 0

    HorizontalListSection {
        id: header
        width: section.width
        title: qsTr("labelEpisodeList")
        titleColor: "white"
        arrowsTakeKeyFocus: false
        rowHeight: 26
        itemSpacing: 8
        model: section.sources.length
        actions: [
            FocusButton {
                id: viewMore
                objectName: "episodeViewMore"
                radius: 12
                tapAction: section.openEpisodeDialog
                RoundedBox {
                    horizontalPadding: 8
                    verticalPadding: 3
                    Text {
                        text: qsTr("actionViewMore")
                        color: AppTheme.accent
                        font.pixelSize: AppTheme.bodyMedium
                    }
                }
            }
        ]
        delegate: FocusButton {
            id: sourceChip
            required property int index
            objectName: "sourceChip"
            readonly property bool selected: index === section.selectedIndex
            height: 26
            width: implicitWidth
            radius: 13
            accessibleName: section.sources[index] ? section.sources[index].name : ""
            tapAction: function () { section.selectSource(index) }
            // Down from the current episode's source lands on that episode.
            Keys.onDownPressed: function (event) { event.accepted = section.focusCurrentEpisode() }
            RoundedBox {
                height: 26
                radius: 13
                horizontalPadding: 12
                color: Qt.rgba(1, 1, 1, 30 / 255)
                Text {
                    height: 26
                    verticalAlignment: Text.AlignVCenter
                    text: section.sources[index] ? section.sources[index].name : ""
                    textFormat: Text.PlainText
                    color: sourceChip.selected ? AppTheme.accent : "white"
                    font.pixelSize: AppTheme.bodyMedium
                }
            }
        }
    }

    Loader {
        id: episodeLoader
        width: section.width
        active: section.episodes !== null
        sourceComponent: section.cards ? cardRow : chipFlow
    }

    Component {
        id: cardRow
        Item {
            objectName: "episodeCards"
            readonly property alias listView: row.listView
            width: section.width
            height: 10 + row.height
            HorizontalListSection {
                id: row
                y: 10
                width: parent.width
                rowHeight: 220
                itemSpacing: 10
                model: section.episodes ? section.episodes.length : 0
                delegate: FocusButton {
                    required property int index
                    readonly property var episode: section.episodes[index]
                    readonly property bool current: section.isCurrent(index)
                    objectName: "episodeCard"
                    width: 220
                    height: 220
                    accessibleName: episode ? episode.name : ""
                    tapAction: function () { if (section.ctr) section.ctr.playEpisode(section.selectedIndex, index) }
                    Column {
                        width: 220
                        spacing: 4
                        Item {
                            width: 220
                            height: 123.75
                            CoverImage {
                                anchors.fill: parent
                                radius: 10
                                source: episode ? episode.cover : ""
                                headers: section.headersOf(source)
                            }
                            // How far a begun episode was watched, along the picture's foot.
                            Rectangle {
                                objectName: "progressMark"
                                visible: episode ? !episode.watched && episode.progress > 0 : false
                                anchors.left: parent.left
                                anchors.right: parent.right
                                anchors.bottom: parent.bottom
                                anchors.margins: 8
                                height: 4
                                radius: 2
                                color: Qt.rgba(1, 1, 1, 0.35)
                                Rectangle {
                                    width: Math.max(parent.height, parent.width * (episode ? episode.progress : 0))
                                    height: parent.height
                                    radius: 2
                                    color: AppTheme.accent
                                }
                            }
                            WatchedBadge {
                                visible: episode ? episode.watched : false
                                anchors.top: parent.top
                                anchors.right: parent.right
                                anchors.margins: 6
                            }
                            Rectangle {
                                objectName: "currentMark"
                                anchors.fill: parent
                                visible: current
                                color: "transparent"
                                radius: 10
                                border.width: 2
                                border.color: AppTheme.accent
                            }
                        }
                        Text {
                            width: 220
                            text: episode ? episode.name : ""
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            color: current ? AppTheme.accent : "white"
                            font.pixelSize: AppTheme.bodyLarge
                        }
                        Text {
                            width: 220
                            visible: episode && episode.premiereDate !== ""
                            text: episode ? episode.premiereDate : ""
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            color: Qt.rgba(1, 1, 1, 0.7)
                            font.pixelSize: 12
                        }
                        Text {
                            width: 220
                            text: episode ? episode.overview : ""
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            elide: Text.ElideRight
                            maximumLineCount: 3
                            color: Qt.rgba(1, 1, 1, 0.85)
                            font.pixelSize: 12
                        }
                    }
                }
            }
        }
    }

    Component {
        id: chipFlow
        Item {
            objectName: "episodeChips"
            width: section.width
            height: 20 + flow.height
            function chipAt(index) { return chips.itemAt(index) }
            Flow {
                id: flow
                y: 20
                width: parent.width
                spacing: 10
                Repeater {
                    id: chips
                    model: section.episodes ? section.episodes.length : 0
                    delegate: FocusButton {
                        required property int index
                        readonly property bool current: section.isCurrent(index)
                        readonly property var episode: section.episodes[index]
                        objectName: "episodeChip"
                        radius: 8
                        accessibleName: section.episodes[index] ? section.episodes[index].name : ""
                        tapAction: function () { if (section.ctr) section.ctr.playEpisode(section.selectedIndex, index) }
                        RoundedBox {
                            id: chipBox
                            radius: 8
                            horizontalPadding: 14
                            verticalPadding: 7
                            color: current ? AppTheme.accent : Qt.rgba(1, 1, 1, 30 / 255)
                            Row {
                                spacing: 4
                                PathIcon {
                                    objectName: "watchedMark"
                                    visible: episode ? episode.watched : false
                                    width: visible ? 16 : 0
                                    height: 16
                                    anchors.verticalCenter: parent.verticalCenter
                                    path: Icons.check
                                    color: "white"
                                }
                                Text {
                                    text: episode ? episode.name : ""
                                    textFormat: Text.PlainText
                                    color: "white"
                                    font.pixelSize: AppTheme.bodyMedium
                                }
                            }
                        }
                        // How far a begun episode was watched, under its name.
                        Rectangle {
                            objectName: "progressMark"
                            visible: episode ? !episode.watched && episode.progress > 0 : false
                            x: 8
                            y: chipBox.height - 5
                            width: chipBox.width - 16
                            height: 3
                            radius: 1.5
                            color: Qt.rgba(1, 1, 1, 0.35)
                            Rectangle {
                                width: Math.max(parent.height, parent.width * (episode ? episode.progress : 0))
                                height: parent.height
                                radius: 1.5
                                color: current ? "white" : AppTheme.accent
                            }
                        }
                    }
                }
            }
        }
    }

    // All sources with their episodes over the page; a tap outside or Back closes it.
    Component {
        id: dialogComponent
        Popup {
            id: popup
            objectName: "episodeDialog"
            parent: Overlay.overlay
            x: 0
            y: parent ? parent.height - height : 0
            width: parent ? parent.width : 0
            height: parent ? Math.round(parent.height * 0.6) : 0
            modal: true
            dim: false
            focus: true
            padding: 0
            closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
            Overlay.modal: Rectangle { color: "transparent" }
            onClosed: destroy()
            background: Item {}
            contentItem: EpisodeListPanel {
                id: panel
                fullWidth: true
                focus: true
                sources: section.sources
                selectedSourceIndex: section.selectedIndex
                selectedEpisodeIndex: section.ctr ? section.ctr.playIndex : 0
                onEpisodeChosen: (sourceIndex, episodeIndex) => {
                    popup.close()
                    if (section.ctr)
                        section.ctr.playEpisode(sourceIndex, episodeIndex)
                }
            }
        }
    }

    // A check in a filled circle on the picture of an episode watched to its end.
    component WatchedBadge: Rectangle {
        objectName: "watchedMark"
        width: 24
        height: 24
        radius: 12
        color: AppTheme.accent
        border.width: 1
        border.color: "white"
        PathIcon {
            anchors.centerIn: parent
            width: 16
            height: 16
            path: Icons.check
            color: "white"
        }
    }
}
