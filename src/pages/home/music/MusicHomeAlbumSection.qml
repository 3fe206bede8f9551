import QtQuick

// The albums: cards 120 wide with the cover over the name and the artists, and "more".
MusicHomeRowSection {
    objectName: "musicHomeAlbumSection"
    rowHeight: 160
    cardWidth: 120
    secondLine: true
    hasMore: true
}
