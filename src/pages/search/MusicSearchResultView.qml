import QtQuick
import Tavolen.Ui
import Tavolen.Pages
import Tavolen.Music

// The music answers: per library its artists, albums and songs, each list under its title; a
// list that is empty shows nothing. Artists and albums open their pages, songs play.
SearchResultLayout {
    id: view
    objectName: "musicSearchResultView"
    property SearchCtr ctr: null

    pageComponent: Component {
        Flickable {
            id: page
            objectName: "musicResultPage"
            property var record: null
            property int pageIndex: 0
            clip: true
            contentHeight: sections.height + 20
            boundsBehavior: Flickable.StopAtBounds
            Column {
                id: sections
                x: 12
                y: 10
                width: page.width - 24
                spacing: 4
                MusicArtistSection {
                    width: sections.width
                    artists: page.record ? page.record.artists : null
                    onSelected: (index) => { if (view.ctr) view.ctr.openMusicArtist(page.pageIndex, index) }
                }
                MusicAlbumSection {
                    width: sections.width
                    albums: page.record ? page.record.albums : null
                    onSelected: (index) => { if (view.ctr) view.ctr.openMusicAlbum(page.pageIndex, index) }
                }
                MusicSongSection {
                    width: sections.width
                    songs: page.record ? page.record.songs : null
                    onSelected: (index) => { if (view.ctr) view.ctr.playMusicSong(page.pageIndex, index) }
                    onPlayAll: { if (view.ctr) view.ctr.playMusicSongs(page.pageIndex) }
                }
            }
        }
    }
}
