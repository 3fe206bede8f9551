import QtQuick
import Tavolen.Ui
import Tavolen.Music

// "/album_list": every album of one music view, page by page.
AppPage {
    id: page
    objectName: "albumListPage"
    readonly property AlbumListCtr ctr: controller
    readonly property alias grid: grid

    header: AppTitleBar { title: qsTr("album_list") }

    PageStateView {
        id: state
        anchors.fill: parent
        focus: true
        pageState: page.ctr ? page.ctr.pageState : ({ status: 0 })
        retryAction: () => { if (page.ctr) page.ctr.loadAlbums(true) }

        AlbumGridView {
            id: grid
            anchors.fill: parent
            focus: true
            model: page.ctr ? page.ctr.albums : null
            loading: page.ctr ? page.ctr.isLoading : false
            noMore: page.ctr ? page.ctr.noMore : false
            onRefresh: () => { if (page.ctr) page.ctr.loadAlbums(true) }
            onLoad: () => { if (page.ctr) page.ctr.loadAlbums() }
            onSelected: (index) => { if (page.ctr) page.ctr.openAlbum(index) }
        }
    }
}
