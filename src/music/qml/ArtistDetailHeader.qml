import QtQuick
import Tavolen.Ui
import Tavolen.Music

// The artist page's header: name, its song count ("total_songs"), play all.
MusicDetailHeader {
    id: header
    objectName: "artistDetailHeader"
    required property ArtistDetailCtr ctr
    readonly property alias playAllButton: playAll
    title: ctr ? ctr.name : ""
    cover: ctr ? ctr.cover : ""
    coverRadius: 10

    footer: Column {
        spacing: 6
        Text {
            objectName: "totalSongsText"
            text: header.ctr ? header.ctr.totalSongsText : ""
            textFormat: Text.PlainText
            color: AppTheme.bodyColor
            font.pixelSize: AppTheme.bodySmall
        }
        PlayAllButton {
            id: playAll
            tapAction: () => { if (header.ctr) header.ctr.playAll() }
        }
    }
}
