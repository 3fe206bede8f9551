import QtQuick
import QtQuick.Window
import Tavolen.Ui
import Tavolen.Music

// The three music search sections of one library's answer, as the search page stacks them.
Window {
    id: root
    width: 800
    height: 600
    visible: true
    color: AppTheme.pageBackground

    property var artists: null
    property var albums: null
    property var songs: null
    // What the sections told: "artist 0", "album 1", "song 2", "play".
    property var told: []
    readonly property alias artistSection: artistSection
    readonly property alias albumSection: albumSection
    readonly property alias songSection: songSection

    SpatialNavigator { window: root }

    Column {
        x: 12
        width: root.width - 24
        MusicArtistSection {
            id: artistSection
            width: parent.width
            artists: root.artists
            onSelected: (index) => root.told = root.told.concat(["artist " + index])
        }
        MusicAlbumSection {
            id: albumSection
            width: parent.width
            albums: root.albums
            onSelected: (index) => root.told = root.told.concat(["album " + index])
        }
        MusicSongSection {
            id: songSection
            width: parent.width
            songs: root.songs
            onSelected: (index) => root.told = root.told.concat(["song " + index])
            onPlayAll: root.told = root.told.concat(["play"])
        }
    }
}
