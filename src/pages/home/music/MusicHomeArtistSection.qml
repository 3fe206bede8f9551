import QtQuick

// The artists: cards 120 wide with the cover over the name, and "more".
MusicHomeRowSection {
    objectName: "musicHomeArtistSection"
    rowHeight: 150
    cardWidth: 120
    hasMore: true
}
