import QtQuick
import Tavolen.Ui
import Tavolen.Music

// "/artist_detail": the artist's header over two tabs, its songs ("song", shown first) and its
// albums ("album"). Each tab's list keeps its own scroll position.
AppPage {
    id: page
    objectName: "artistDetailPage"
    readonly property ArtistDetailCtr ctr: controller
    readonly property alias tabs: tabs
    readonly property alias detailHeader: detailHeader

    header: AppTitleBar { title: page.ctr ? page.ctr.name : "" }

    Component {
        id: songPage
        SongListView {
            objectName: "artistSongList"
            showFooter: false
            noMore: true
            model: page.ctr ? page.ctr.songs : null
            onSelected: (index) => page.ctr.playSong(index)
        }
    }
    Component {
        id: albumPage
        AlbumGridView {
            objectName: "artistAlbumGrid"
            showFooter: false
            noMore: true
            model: page.ctr ? page.ctr.albums : null
            onSelected: (index) => page.ctr.openAlbum(index)
        }
    }

    PageStateView {
        anchors.fill: parent
        focus: true
        pageState: page.ctr ? page.ctr.pageState : ({ status: 0 })
        retryAction: () => { if (page.ctr) page.ctr.loadArtistDetail() }

        FocusScope {
            anchors.fill: parent
            focus: true
            ArtistDetailHeader {
                id: detailHeader
                width: parent.width
                ctr: page.ctr
            }
            ScrollTabBar {
                id: tabs
                objectName: "artistTabs"
                anchors.top: detailHeader.bottom
                anchors.bottom: parent.bottom
                width: parent.width
                focus: true
                initialIndex: 0
                titles: [qsTr("song"), qsTr("album")]
                pages: [songPage, albumPage]
            }
        }
    }
}
