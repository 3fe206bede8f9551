import QtQuick
import Tavolen.Ui
import Tavolen.Pages
import Tavolen.Music

// The music tab: for the chosen library shuffle play, recent play, playlists, artists, albums,
// latest music and songs, each in its card box and hidden while empty, then the server's summary.
// Pulling down loads the rows again. The music bar is pinned to the bottom edge across the full
// width, whatever the rows' state; its play-list button opens the play list as a drawer at the
// right edge (openPlayList), which Back closes first.
FocusScope {
    id: page
    // The tab's focus reaches what the state view shows.
    focus: true
    objectName: "musicHomePage"
    property HomeCtr homeCtr: null
    property MusicHomeCtr tabCtr: null
    readonly property alias list: refreshList
    readonly property alias playListDrawer: drawer
    readonly property alias musicBar: bar

    // Opens the play list at the right edge; the focus goes back to `button` when it closes.
    function openPlayList(button) {
        if (page.tabCtr && page.tabCtr.player)
            drawer.openFrom(button)
    }

    function openMore(route) {
        if (page.tabCtr)
            page.tabCtr.openMore(route)
    }

    PageStateView {
        id: stateView
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: bar.top
        focus: true
        pageState: page.tabCtr ? page.tabCtr.state : ({ status: 0 })
        retryAction: function () { if (page.tabCtr) page.tabCtr.loadLibraries() }
        emptyView: Component {
            HomeTabEmptyView { showImage: false; action: function () { if (page.homeCtr) page.homeCtr.openLibraryPage() } }
        }

        RefreshListView {
            id: refreshList
            objectName: "musicHomeList"
            anchors.fill: parent
            padding: 10
            loading: false
            noMore: true
            onRefresh: function () { if (page.tabCtr) page.tabCtr.loadSections() }

            Column {
                width: parent.width
                spacing: 10
                MusicHomeSongGridSection {
                    objectName: "shufflePlaySection"
                    width: parent.width
                    title: qsTr("shuffle_play")
                    songs: page.tabCtr ? page.tabCtr.shufflePlay : null
                    onPlayed: (index) => page.tabCtr.playSong(MusicHomeCtr.ShufflePlay, index)
                    onPlayAll: page.tabCtr.playSection(MusicHomeCtr.ShufflePlay)
                }
                MusicHomeSongGridSection {
                    objectName: "recentPlaySection"
                    width: parent.width
                    title: qsTr("recent_play")
                    songs: page.tabCtr ? page.tabCtr.recentPlay : null
                    onPlayed: (index) => page.tabCtr.playSong(MusicHomeCtr.RecentPlay, index)
                    onPlayAll: page.tabCtr.playSection(MusicHomeCtr.RecentPlay)
                }
                MusicHomePlaylistSection {
                    objectName: "playlistSection"
                    width: parent.width
                    title: qsTr("playlist")
                    model: page.tabCtr ? page.tabCtr.playlists : null
                    onChosen: (index) => page.tabCtr.openPlaylist(index)
                }
                MusicHomeArtistSection {
                    objectName: "artistSection"
                    width: parent.width
                    title: qsTr("singer")
                    model: page.tabCtr ? page.tabCtr.artists : null
                    onChosen: (index) => page.tabCtr.openArtist(index)
                    onMore: page.openMore("/artist_list")
                }
                MusicHomeAlbumSection {
                    objectName: "albumSection"
                    width: parent.width
                    title: qsTr("album")
                    model: page.tabCtr ? page.tabCtr.albums : null
                    onChosen: (index) => page.tabCtr.openAlbum(index)
                    onMore: page.openMore("/album_list")
                }
                MusicHomeSongSection {
                    objectName: "latestMusicSection"
                    width: parent.width
                    title: qsTr("latest_music")
                    model: page.tabCtr ? page.tabCtr.latestMusic : null
                    onChosen: (index) => page.tabCtr.playSong(MusicHomeCtr.LatestMusic, index)
                    onPlayAll: page.tabCtr.playSection(MusicHomeCtr.LatestMusic)
                }
                MusicHomeSongSection {
                    objectName: "songSection"
                    width: parent.width
                    title: qsTr("song")
                    hasMore: true
                    model: page.tabCtr ? page.tabCtr.songs : null
                    onChosen: (index) => page.tabCtr.playSong(MusicHomeCtr.Songs, index)
                    onPlayAll: page.tabCtr.playSection(MusicHomeCtr.Songs)
                    onMore: page.openMore("/music_list")
                }
                MusicHomeSummarySection {
                    width: parent.width
                    summary: page.tabCtr ? page.tabCtr.serverSummary : null
                }
                Item { width: 1; height: 30 }
            }
        }
    }

    MusicMiniPlayer {
        id: bar
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        service: page.tabCtr ? page.tabCtr.player : null
        drawer: drawer
    }

    MusicPlayListDrawer {
        id: drawer
        service: page.tabCtr ? page.tabCtr.player : null
    }
}
