import QtQuick
import QtQuick.Window
import Tavolen.Ui
import Tavolen.Pages

// The search page's music answers over the controller, as the search page shows them.
Window {
    id: root
    width: 1280
    height: 720
    visible: true
    color: AppTheme.pageBackground

    property SearchCtr ctr: null

    MusicSearchResultView {
        anchors.fill: parent
        ctr: root.ctr
        results: root.ctr ? root.ctr.musicResults : null
    }
}
