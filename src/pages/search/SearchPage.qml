import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Tavolen.Ui
import Tavolen.Pages

// Searches one kind of media in every searchable library: the header with the kind, the field
// and its buttons; below it the history view with the index keyboard, or the answers of the
// libraries of the chosen kind, one library at a time.
AppPage {
    id: page
    objectName: "searchPage"
    readonly property SearchCtr ctr: controller
    // On a TV the field takes no typing; the index keyboard edits it.
    readonly property bool tvMode: ctr ? ctr.tvMode : false
    readonly property string keyword: ctr ? ctr.textController.text : ""
    readonly property bool showHistory: ctr ? ctr.showHistory : true
    readonly property string currentType: ctr ? ctr.currentType : "vod"
    readonly property alias searchHeader: searchHeader
    readonly property alias body: body
    title: qsTr("search")

    function setKeyword(text) {
        if (ctr)
            ctr.textController.text = text
    }

    // After the first frame: the route's keyword and kind ("vod" unless given).
    AfterFirstFrame {
        objectName: "searchStart"
        onElapsed: page.startFromRoute()
    }
    function startFromRoute() {
        if (!page.ctr)
            return
        const a = page.args || {}
        const key = a.searchKey !== undefined && a.searchKey !== null ? String(a.searchKey) : ""
        const type = a.searchType !== undefined && a.searchType !== null ? String(a.searchType) : "vod"
        page.ctr.startSearch(key, type)
        // A keyboard types into the field; a remote starts on the index keyboard.
        if (!page.tvMode)
            searchHeader.field.field.forceActiveFocus()
    }

    header: AppTitleBar {
        id: bar
        showBack: page.StackView.index > 0
        SearchHeader {
            id: searchHeader
            width: bar.width - (bar.showBack ? 64 : 16)
            height: 40
            ctr: page.ctr
            tvMode: page.tvMode
            keyword: page.keyword
            onKeywordEdited: (text) => page.setKeyword(text)
        }
    }

    PageStateView {
        id: body
        objectName: "searchBody"
        anchors.fill: parent
        pageState: page.ctr ? page.ctr.pageState : ({ status: 3 })
        focus: true

        Loader {
            id: content
            objectName: "searchContent"
            anchors.fill: parent
            focus: true
            // A view that replaces the focused one (a chip that started a search) takes the
            // focus; the header keeps it.
            onLoaded: {
                const f = page.Window.activeFocusItem
                for (let p = f; p; p = p.parent)
                    if (p === page.header)
                        return
                item.forceActiveFocus()
            }
            sourceComponent: {
                if (page.showHistory)
                    return historyView
                switch (page.currentType) {
                case "vod": return videoResults
                case "music": return musicResults
                case "audiobook": return audiobookResults
                }
                return null
            }
        }
    }

    Component {
        id: historyView
        SearchHistoryView {
            ctr: page.ctr
        }
    }
    Component {
        id: videoResults
        VideoSearchResultView {
            results: page.ctr ? page.ctr.videoResults : null
            openVideo: function (libraryRow, videoRow) { if (page.ctr) page.ctr.openVideo(libraryRow, videoRow) }
        }
    }
    Component {
        id: musicResults
        MusicSearchResultView {
            ctr: page.ctr
            results: page.ctr ? page.ctr.musicResults : null
        }
    }
    Component {
        id: audiobookResults
        AudiobookSearchResultView {
            results: page.ctr ? page.ctr.audiobookResults : null
            openAudiobook: function (libraryRow, bookRow) { if (page.ctr) page.ctr.openAudiobook(libraryRow, bookRow) }
        }
    }
}
