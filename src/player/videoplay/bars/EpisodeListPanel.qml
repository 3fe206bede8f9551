import QtQuick
import Tavolen.Ui
import Tavolen.Player

// The episode list of the player's drawer (and the detail page's sheet with `fullWidth`): one
// tab per play source with its episodes; 0.8 of the screen width, at most 460, unless full width.
Rectangle {
    id: panel
    objectName: "episodeListPanel"

    property bool fullWidth: false
    // [{name, episodes: [{id, name}]}].
    property var sources: []
    property int selectedSourceIndex: 0
    property int selectedEpisodeIndex: 0
    // An episode chip was chosen.
    signal episodeChosen(int sourceIndex, int episodeIndex)
    // The width the panel measures itself against; the window's by default.
    property real screenWidth: Window.window ? Window.window.width : 0
    // The space the system keeps at the top of the screen.
    property real topInset: 0
    readonly property alias tabBar: tabs

    // The episode panel of source `i`, once its tab has been shown.
    function sourcePanel(i) {
        const page = tabs.pageAt(i)
        return page ? page.selectPanel : null
    }

    // Puts the focus on the current episode of the chosen source (see EpisodeSelectPanel).
    function focusCurrentEpisode() {
        const select = sourcePanel(panel.selectedSourceIndex)
        if (select)
            select.focusCurrent()
    }

    implicitWidth: fullWidth ? (parent ? parent.width : screenWidth) : Math.min(0.8 * screenWidth, 460)
    width: implicitWidth
    color: "black"

    Text {
        objectName: "episodeListEmpty"
        visible: panel.sources.length === 0
        anchors.centerIn: parent
        text: qsTr("noData")
        textFormat: Text.PlainText
        color: "white"
        font.pixelSize: AppTheme.bodyLarge
    }

    ScrollTabBar {
        id: tabs
        objectName: "episodeTabs"
        visible: panel.sources.length > 0
        anchors.fill: parent
        anchors.topMargin: panel.topInset + 10
        anchors.leftMargin: 4
        anchors.rightMargin: 4
        showPrevButton: true
        showNextButton: true
        initialIndex: panel.selectedSourceIndex
        titles: panel.sources.map((s) => s.name)
        pages: panel.sources.map(() => sourcePage)
    }

    Component {
        id: sourcePage
        Item {
            id: page
            // The tab's index; the tab bar sets it when it makes the page.
            property int tabIndex: 0
            readonly property alias selectPanel: select
            EpisodeSelectPanel {
                id: select
                anchors.fill: parent
                anchors.topMargin: 10
                anchors.leftMargin: 16
                anchors.rightMargin: 16
                sourceIndex: page.tabIndex
                selectedEpisodeIndex: panel.selectedEpisodeIndex
                episodes: panel.sources[page.tabIndex] ? panel.sources[page.tabIndex].episodes : []
                currentSource: page.tabIndex === panel.selectedSourceIndex
                onEpisodeChosen: (sourceIndex, episodeIndex) => panel.episodeChosen(sourceIndex, episodeIndex)
            }
        }
    }
}
