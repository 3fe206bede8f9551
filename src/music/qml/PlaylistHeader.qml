import QtQuick
import Tavolen.Ui
import Tavolen.Music

// The playlist page's header: name, description (the server's text, shown as it is), play all.
MusicDetailHeader {
    id: header
    objectName: "playlistHeader"
    required property PlaylistCtr ctr
    readonly property alias playAllButton: playAll
    title: ctr ? ctr.name : ""
    cover: ctr ? ctr.cover : ""
    coverRadius: 10

    Text {
        objectName: "playlistDescription"
        width: parent.width
        text: header.ctr ? header.ctr.description : ""
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        elide: Text.ElideRight
        maximumLineCount: 2
        color: AppTheme.bodyColor
        font.pixelSize: AppTheme.bodySmall
    }
    footer: PlayAllButton {
        id: playAll
        tapAction: () => { if (header.ctr) header.ctr.playAll() }
    }
}
