import QtQuick
import Tavolen.Ui
import Tavolen.Music

// "/music_list": every song of one music view by name, page by page, with play all above.
AppPage {
    id: page
    objectName: "musicListPage"
    readonly property MusicListCtr ctr: controller
    readonly property alias list: list
    readonly property alias playAllButton: playAll

    header: AppTitleBar { title: qsTr("song_list") }

    PageStateView {
        id: state
        anchors.fill: parent
        focus: true
        pageState: page.ctr ? page.ctr.pageState : ({ status: 0 })
        retryAction: () => { if (page.ctr) page.ctr.loadMusicList(true) }

        FocusScope {
            anchors.fill: parent
            focus: true
            PlayAllButton {
                id: playAll
                x: 20
                y: 6
                tapAction: () => { if (page.ctr) page.ctr.playAll() }
            }
            SongListView {
                id: list
                anchors.top: playAll.bottom
                anchors.topMargin: 6
                anchors.bottom: parent.bottom
                width: parent.width
                focus: true
                model: page.ctr ? page.ctr.songs : null
                loading: page.ctr ? page.ctr.isLoading : false
                noMore: page.ctr ? page.ctr.noMore : false
                onRefresh: () => { if (page.ctr) page.ctr.loadMusicList(true) }
                onLoad: () => { if (page.ctr) page.ctr.loadMusicList() }
                onSelected: (index) => { if (page.ctr) page.ctr.playSong(index) }
            }
        }
    }
}
