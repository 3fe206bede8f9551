import QtQuick
import Tavolen.Ui
import Tavolen.Music

// The album page's header: name, one button per artist (opening that artist), play all.
MusicDetailHeader {
    id: header
    objectName: "albumDetailHeader"
    required property AlbumDetailCtr ctr
    readonly property alias artistButtons: artistRepeater
    readonly property alias playAllButton: playAll
    title: ctr ? ctr.name : ""
    cover: ctr ? ctr.cover : ""
    coverRadius: 6

    Flow {
        width: parent.width
        spacing: 6
        Repeater {
            id: artistRepeater
            model: header.ctr ? header.ctr.artists : []
            delegate: FocusButton {
                required property var modelData
                required property int index
                objectName: "albumArtistButton"
                radius: 10
                accessibleName: modelData.name
                tapAction: () => header.ctr.openArtist(index)
                RoundedBox {
                    radius: 10
                    color: AppTheme.cardColor
                    horizontalPadding: 10
                    verticalPadding: 3
                    Text {
                        text: modelData.name
                        textFormat: Text.PlainText
                        color: AppTheme.bodyColor
                        font.pixelSize: AppTheme.bodySmall
                    }
                }
            }
        }
    }
    footer: PlayAllButton {
        id: playAll
        tapAction: () => { if (header.ctr) header.ctr.playAll() }
    }
}
