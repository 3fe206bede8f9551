import QtQuick
import Tavolen.Ui
import Tavolen.Music

// "/album_detail": the album's header over its songs.
AppPage {
    id: page
    objectName: "albumDetailPage"
    readonly property AlbumDetailCtr ctr: controller
    readonly property alias songList: songs
    readonly property alias detailHeader: detailHeader

    header: AppTitleBar { title: page.ctr ? page.ctr.name : "" }

    PageStateView {
        anchors.fill: parent
        focus: true
        pageState: page.ctr ? page.ctr.pageState : ({ status: 0 })
        retryAction: () => { if (page.ctr) page.ctr.loadAlbumDetail() }

        FocusScope {
            anchors.fill: parent
            focus: true
            AlbumDetailHeader {
                id: detailHeader
                width: parent.width
                ctr: page.ctr
            }
            SongListView {
                id: songs
                anchors.top: detailHeader.bottom
                anchors.bottom: parent.bottom
                width: parent.width
                focus: true
                showFooter: false
                noMore: true
                model: page.ctr ? page.ctr.songs : null
                onSelected: (index) => page.ctr.playSong(index)
            }
        }
    }
}
