import QtQuick
import QtQuick.Controls
import Tavolen.Ui
import Tavolen.Audiobook

// One book: its header and its chapters side by side, the mini player across the bottom.
AppPage {
    id: page
    objectName: "audiobookDetailPage"
    readonly property AudiobookDetailCtr ctr: controller
    readonly property alias detailHeader: detailHeader
    readonly property alias chapterList: chapterList

    header: AppTitleBar {
        title: ""
        showBack: page.StackView.index > 0
    }

    // The book loads once the page is on screen.
    AfterFirstFrame {
        armed: page.ctr !== null
        onElapsed: page.ctr.onReady()
    }

    PageStateView {
        anchors.fill: parent
        focus: true
        pageState: page.ctr ? page.ctr.state : ({ status: 0 })
        retryAction: function () { if (page.ctr) page.ctr.retry() }

        FocusScope {
            anchors.fill: parent
            focus: true
            AudiobookDetailHeader {
                id: detailHeader
                ctr: page.ctr
                focus: true
                width: parent.width / 2
                height: parent.height - miniPlayer.height - (miniPlayer.shown ? 10 : 0)
            }
            AudiobookChapterList {
                id: chapterList
                ctr: page.ctr
                x: parent.width / 2
                width: parent.width / 2
                height: detailHeader.height
            }
            AudiobookMiniPlayer {
                id: miniPlayer
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.margins: 10
                service: page.ctr ? page.ctr.player : null
            }
        }
    }
}
