import QtQuick
import Tavolen.Ui
import Tavolen.Pages

// The folder tab until its browser exists: the tab's state and the folder it opens at.
PageStateView {
    id: page
    objectName: "fileHomePage"
    property HomeCtr homeCtr: null
    property var tabCtr: null
    pageState: tabCtr ? tabCtr.state : ({ status: 0 })
    retryAction: function () { if (page.tabCtr) page.tabCtr.loadLibraries() }
    emptyView: Component {
        HomeTabEmptyView { showImage: false; action: function () { if (page.homeCtr) page.homeCtr.openLibraryPage() } }
    }
    Item {
        anchors.fill: parent
        Text {
            anchors.centerIn: parent
            text: page.tabCtr ? page.tabCtr.currentLibraryName + "  " + page.tabCtr.lastPath : ""
            textFormat: Text.PlainText
            color: AppTheme.hintColor
            font.pixelSize: AppTheme.bodyLarge
        }
    }
}
