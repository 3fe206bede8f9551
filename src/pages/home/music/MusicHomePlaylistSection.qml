import QtQuick

// The playlists: cards 110 wide with the cover over the name (two lines at most).
MusicHomeRowSection {
    objectName: "musicHomePlaylistSection"
    rowHeight: 140
    cardWidth: 110
    twoLineName: true
}
