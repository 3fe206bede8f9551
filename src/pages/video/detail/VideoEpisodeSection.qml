import QtQuick
import QtQuick.Controls
import Tavolen.Ui
import Tavolen.Player
import Tavolen.Pages

// The play sources of the detail page as chips and the episodes of the selected one: cards with
// pictures for the media servers, name chips otherwise. The selected source starts at 0; the
// video's current episode is marked only on the video's own source.
Column {
    id: section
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

    function isCurrent(index) {
        return ctr !== null && selectedIndex === ctr.groupIndex && index === ctr.playIndex
    }
    function selectSource(index) {
        selectedIndex = index
        if (episodeLoader.item && episodeLoader.item.listView)
            episodeLoader.item.listView.positionViewAtBeginning()
    }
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
                                headers: section.ctr ? section.ctr.imageHeaders : ({})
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
            Flow {
                id: flow
                y: 20
                width: parent.width
                spacing: 10
                Repeater {
                    model: section.episodes ? section.episodes.length : 0
                    delegate: FocusButton {
                        required property int index
                        readonly property bool current: section.isCurrent(index)
                        objectName: "episodeChip"
                        radius: 8
                        accessibleName: section.episodes[index] ? section.episodes[index].name : ""
                        tapAction: function () { if (section.ctr) section.ctr.playEpisode(section.selectedIndex, index) }
                        RoundedBox {
                            radius: 8
                            horizontalPadding: 14
                            verticalPadding: 7
                            color: current ? AppTheme.accent : Qt.rgba(1, 1, 1, 30 / 255)
                            Text {
                                text: section.episodes[index] ? section.episodes[index].name : ""
                                textFormat: Text.PlainText
                                color: "white"
                                font.pixelSize: AppTheme.bodyMedium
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
}
