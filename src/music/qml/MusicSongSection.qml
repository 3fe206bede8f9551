import QtQuick
import Tavolen.Ui

// The songs a music search found under "song" with the small play button; nothing while the list
// is absent or empty. `selected(index)` tells which song was chosen, `playAll()` the button.
Column {
    id: section
    objectName: "musicSongSection"

    // {id, name, cover, album, artistNames, durationText} per song; may be absent.
    property var songs: null
    readonly property int itemCount: songs ? songs.length : 0
    readonly property alias playButton: playButton
    signal selected(int index)
    signal playAll()

    visible: itemCount > 0
    height: visible ? implicitHeight : 0

    SectionHeader {
        width: section.width
        title: qsTr("song")
        trailing: MusicPlayPill {
            id: playButton
            tapAction: () => section.playAll()
        }
    }
    // Shown whole inside the page that scrolls.
    Column {
        width: section.width
        Repeater {
            model: section.itemCount
            delegate: SongRow {
                required property int index
                readonly property var song: section.songs[index]
                width: section.width
                name: song && song.name ? song.name : ""
                cover: song && song.cover ? song.cover : ""
                album: song && song.album ? song.album : ""
                artists: song && song.artistNames ? song.artistNames : ""
                duration: song && song.durationText ? song.durationText : ""
                tapAction: () => section.selected(index)
            }
        }
    }
}
