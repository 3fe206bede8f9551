import QtQuick
import Tavolen.Ui
import Tavolen.Player
import "BarIcons.js" as BarIcons

// The episodes of one play source as chips that wrap into lines, in a virtualised list of lines,
// with the order button above them. A chip plays the first episode of the source with its id.
Item {
    id: panel
    objectName: "episodeSelectPanel"

    property int sourceIndex: 0
    property int selectedEpisodeIndex: 0
    // [{id, name}] in the source's order.
    property var episodes: []
    property bool currentSource: false
    // An episode chip was chosen.
    signal episodeChosen(int sourceIndex, int episodeIndex)
    readonly property alias panelState: panelState
    readonly property alias orderButton: orderButton
    readonly property alias lines: lines

    // The chip shown at `displayIndex` (when its line has been made).
    function chipAt(displayIndex) {
        for (let r = 0; r < lines.count; ++r) {
            const line = lines.itemAtIndex(r)
            if (!line)
                continue
            const chip = line.chipAt(displayIndex)
            if (chip)
                return chip
        }
        return null
    }
    // Gives the focus to the current episode's chip (brought into view), else to the first chip,
    // else to the order button: the panel opens with the focus where the user sees it.
    function focusCurrent() {
        const row = Math.max(0, panelState.currentRow)
        if (lines.count > 0)
            lines.positionViewAtIndex(row, ListView.Contain)
        const line = lines.itemAtIndex(row)
        let target = null
        if (line) {
            for (let i = 0; i < line.children.length && !target; ++i) {
                const c = line.children[i]
                if (c.activeFocusOnTab && c.current)
                    target = c
            }
            for (let i = 0; i < line.children.length && !target; ++i) {
                if (line.children[i].activeFocusOnTab)
                    target = line.children[i]
            }
        }
        (target ? target : orderButton).forceActiveFocus(Qt.TabFocusReason)
    }
    function choose(displayIndex) {
        const index = panelState.sourceIndexAt(displayIndex)
        if (index >= 0)
            panel.episodeChosen(panel.sourceIndex, index)
    }

    EpisodeSelectPanelState {
        id: panelState
        episodes: panel.episodes
        selectedEpisodeIndex: panel.selectedEpisodeIndex
        currentSource: panel.currentSource
        availableWidth: lines.width
        font.pixelSize: AppTheme.bodyMedium
        font.family: AppTheme.font.family
        chipPadding: 6
        spacing: 10
    }

    FocusButton {
        id: orderButton
        objectName: "episodeOrderButton"
        anchors.right: parent.right
        anchors.rightMargin: 4
        y: 2
        radius: 6
        accessibleName: orderLabel.text
        tapAction: panelState.toggleOrder
        RoundedBox {
            radius: 6
            borderColor: "white"
            borderWidth: 1
            horizontalPadding: 6
            verticalPadding: 2
            Row {
                spacing: 2
                Text {
                    id: orderLabel
                    anchors.verticalCenter: parent.verticalCenter
                    text: panelState.ascending ? qsTr("sortAscending") : qsTr("sortDescending")
                    textFormat: Text.PlainText
                    color: "white"
                    font.pixelSize: AppTheme.bodyMedium
                }
                PathIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 20
                    height: 20
                    path: panelState.ascending ? BarIcons.triangleUp : BarIcons.triangleDown
                    color: "white"
                }
            }
        }
    }

    ListView {
        id: lines
        objectName: "episodeLines"
        anchors.top: orderButton.bottom
        anchors.topMargin: 6
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        clip: true
        spacing: 10
        boundsBehavior: Flickable.StopAtBounds
        keyNavigationEnabled: false
        highlightFollowsCurrentItem: false
        model: panelState
        delegate: Row {
            id: line
            required property var chips
            required property int index
            spacing: 10
            function chipAt(displayIndex) {
                for (let i = 0; i < chipRepeater.count; ++i) {
                    const c = chipRepeater.itemAt(i)
                    if (c && c.displayIndex === displayIndex)
                        return c
                }
                return null
            }
            Repeater {
                id: chipRepeater
                model: line.chips
                FocusButton {
                    id: chip
                    required property var modelData
                    readonly property int displayIndex: modelData.displayIndex
                    readonly property bool current: modelData.current
                    objectName: "episodeChip" + modelData.displayIndex
                    width: modelData.width
                    height: chipBox.implicitHeight
                    radius: 4
                    accessibleName: modelData.name
                    tapAction: () => panel.choose(chip.displayIndex)
                    RoundedBox {
                        id: chipBox
                        width: chip.width
                        radius: 4
                        borderColor: chip.current ? AppTheme.primary : "white"
                        borderWidth: 1
                        horizontalPadding: 7
                        verticalPadding: 3
                        Text {
                            width: chipBox.width - 14
                            text: chip.modelData.name
                            textFormat: Text.PlainText
                            color: chip.current ? AppTheme.primary : "white"
                            font: panelState.font
                            elide: Text.ElideRight
                        }
                    }
                }
            }
        }
        // Once the lines are laid out at the panel's width, the current one is brought into view.
        property bool placed: false
        onCountChanged: {
            if (placed || width <= 0 || count === 0)
                return
            placed = true
            if (panelState.currentRow > 0)
                positionViewAtIndex(panelState.currentRow, ListView.Center)
        }
    }
}
