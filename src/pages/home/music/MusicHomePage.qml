import QtQuick
import Tavolen.Ui
import Tavolen.Pages

// The music tab until its sections exist: the tab's load state.
PageStateView {
    id: page
    // The tab's focus reaches what the state view shows.
    focus: true
    objectName: "musicHomePage"
    property HomeCtr homeCtr: null
    property MusicHomeCtr tabCtr: null
    pageState: tabCtr ? tabCtr.state : ({ status: 0 })
    retryAction: function () { if (page.tabCtr) page.tabCtr.loadLibraries() }
    emptyView: Component {
        HomeTabEmptyView { showImage: false; action: function () { if (page.homeCtr) page.homeCtr.openLibraryPage() } }
    }
    Item {
        anchors.fill: parent
        Text {
            anchors.centerIn: parent
            text: page.tabCtr ? page.tabCtr.currentLibraryName : ""
            textFormat: Text.PlainText
            color: AppTheme.hintColor
            font.pixelSize: AppTheme.bodyLarge
        }
    }
}
