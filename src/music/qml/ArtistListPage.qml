import QtQuick
import Tavolen.Ui
import Tavolen.Music

// "/artist_list": every artist of one music view, page by page.
AppPage {
    id: page
    objectName: "artistListPage"
    readonly property ArtistListCtr ctr: controller
    readonly property alias grid: grid

    header: AppTitleBar { title: qsTr("artist_list") }

    PageStateView {
        id: state
        anchors.fill: parent
        focus: true
        pageState: page.ctr ? page.ctr.pageState : ({ status: 0 })
        retryAction: () => { if (page.ctr) page.ctr.loadArtists(true) }

        ArtistGridView {
            id: grid
            anchors.fill: parent
            focus: true
            model: page.ctr ? page.ctr.artists : null
            loading: page.ctr ? page.ctr.isLoading : false
            noMore: page.ctr ? page.ctr.noMore : false
            onRefresh: () => { if (page.ctr) page.ctr.loadArtists(true) }
            onLoad: () => { if (page.ctr) page.ctr.loadArtists() }
            onSelected: (index) => { if (page.ctr) page.ctr.openArtist(index) }
        }
    }
}
