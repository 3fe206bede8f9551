import QtQuick
import Tavolen.Ui
import Tavolen.Music

// The current song's name, its artists (each opening its page), its album (opening the album)
// and the library it comes from. Without a song: "no_song", the unknown artist and album, and no
// source line.
Column {
    id: info
    objectName: "musicSongInfo"

    property MusicPlayCtr ctr: null
    property MusicPlayerState playerState: null
    readonly property bool hasSong: playerState ? playerState.hasSong : false
    readonly property alias artistRepeater: artistButtons
    readonly property alias albumButton: albumButton
    readonly property alias sourceText: source

    spacing: 4

    Text {
        objectName: "musicSongName"
        width: info.width
        horizontalAlignment: Text.AlignHCenter
        text: info.hasSong && info.playerState.songName !== "" ? info.playerState.songName : qsTr("no_song")
        textFormat: Text.PlainText
        elide: Text.ElideRight
        color: "white"
        font.pixelSize: 24
    }
    Flow {
        id: artistFlow
        anchors.horizontalCenter: parent.horizontalCenter
        // As wide as its buttons in one line (so it stays centred), at most the column's width.
        readonly property real lineWidth: {
            let w = 0
            for (let i = 0; i < artistButtons.count; ++i) {
                const button = artistButtons.itemAt(i)
                if (button)
                    w += button.width + (i > 0 ? spacing : 0)
            }
            return w
        }
        width: Math.min(info.width, lineWidth)
        spacing: 2
        visible: info.playerState ? info.playerState.hasArtists : false
        Repeater {
            id: artistButtons
            model: info.playerState ? info.playerState.artists : []
            FocusButton {
                objectName: "musicArtistButton"
                required property var modelData
                width: artistName.implicitWidth + 12
                height: artistName.implicitHeight + 6
                accessibleName: modelData.name
                tapAction: () => { if (info.ctr) info.ctr.openArtist(modelData.id) }
                Text {
                    id: artistName
                    anchors.centerIn: parent
                    text: modelData.name
                    textFormat: Text.PlainText
                    color: "white"
                    font.pixelSize: AppTheme.bodyMedium
                }
            }
        }
    }
    Text {
        objectName: "musicUnknownArtist"
        anchors.horizontalCenter: parent.horizontalCenter
        visible: !artistFlow.visible
        text: qsTr("unknown_artist")
        textFormat: Text.PlainText
        color: "white"
        font.pixelSize: AppTheme.bodyMedium
    }
    FocusButton {
        id: albumButton
        objectName: "musicAlbumButton"
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(info.width, albumName.implicitWidth + 12)
        height: albumName.implicitHeight + 6
        accessibleName: albumName.text
        tapAction: () => { if (info.ctr) info.ctr.openAlbum() }
        Text {
            id: albumName
            anchors.centerIn: parent
            width: Math.min(implicitWidth, info.width - 12)
            text: info.hasSong && info.playerState.album !== "" ? info.playerState.album : qsTr("unknown_album")
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: "white"
            font.pixelSize: AppTheme.bodyMedium
        }
    }
    Text {
        id: source
        objectName: "musicSourceText"
        anchors.horizontalCenter: parent.horizontalCenter
        visible: info.hasSong
        text: qsTr("from_source").replace("{n}", info.playerState ? info.playerState.libraryName : "")
        textFormat: Text.PlainText
        color: Qt.rgba(1, 1, 1, 0.7)
        font.pixelSize: AppTheme.bodySmall
    }
}
