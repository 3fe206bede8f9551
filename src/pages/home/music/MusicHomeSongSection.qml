import QtQuick

// A row of songs with the play button: cards 100 wide with the cover over the name and the
// artists; "more" only when `hasMore` is set.
MusicHomeRowSection {
    objectName: "musicHomeSongSection"
    rowHeight: 150
    cardWidth: 100
    secondLine: true
    hasPlay: true
}
