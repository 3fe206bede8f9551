import QtQuick
import QtQuick.Controls
import Tavolen.Ui
import Tavolen.Music

// The music queue as a panel at the right edge: its count and a clear button above one row per
// song. The current song's name is drawn in the primary colour; a tap plays a row's song and the
// panel stays open. Made afresh each time its drawer opens: 200 ms after its first frame the
// first row of the current song stands at the top and takes the focus.
FocusScope {
    id: sheet
    objectName: "musicPlayListSheet"

    required property MusicPlayerService service
    readonly property alias list: list
    readonly property alias clearButton: clearButton
    // The row shown at the top once the panel has settled; -1 until then.
    property int openedRow: -1

    implicitWidth: 360
    width: implicitWidth

    MusicPlayListSheetState {
        id: sheetState
        service: sheet.service
    }

    function revealCurrent() {
        const row = sheetState.initialRow()
        list.positionViewAtIndex(row, ListView.Beginning)
        sheet.openedRow = row
        const item = list.itemAtIndex(row)
        if (item)
            item.forceActiveFocus()
        else
            clearButton.forceActiveFocus()
    }

    Rectangle {
        anchors.fill: parent
        color: AppTheme.dialogBackground
    }

    Column {
        id: column
        anchors.fill: parent
        anchors.margins: 10
        spacing: 10

        Item {
            id: header
            width: column.width
            height: Math.max(title.implicitHeight, clearButton.implicitHeight)

            Text {
                id: title
                objectName: "playListTitle"
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("playlist_title") + " (" + (sheetState.playList ? sheetState.playList.count : 0) + ")"
                textFormat: Text.PlainText
                color: AppTheme.titleColor
                font.pixelSize: AppTheme.titleMedium
            }
            IconButton {
                id: clearButton
                objectName: "playListClearButton"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                radius: 10
                iconSize: 20
                iconPath: Icons.cleaningBrush
                accessibleName: qsTr("playlist_title")
                tapAction: () => sheetState.clearPlayList()
            }
        }

        ListView {
            id: list
            objectName: "playListView"
            width: column.width
            height: column.height - header.height - column.spacing
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            // Focus moves by the spatial navigation; the list follows it.
            keyNavigationEnabled: false
            focus: true
            model: sheetState.playList
            delegate: FocusButton {
                id: row
                required property int index
                required property string name
                required property string cover
                required property string artists
                required property bool hasArtists
                required property string album
                required property bool hasAlbum
                required property bool current
                objectName: "playListRow" + index
                width: ListView.view ? ListView.view.width : 0
                height: 70
                radius: 10
                accessibleName: name
                tapAction: () => sheetState.playRow(row.index)

                Row {
                    x: 4
                    y: 5
                    width: row.width - 8
                    height: 60
                    spacing: 10

                    Text {
                        width: 30
                        height: parent.height
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        text: row.index + 1
                        textFormat: Text.PlainText
                        color: AppTheme.bodyColor
                        font.pixelSize: 13
                    }
                    CoverImage {
                        width: 50
                        height: 60
                        radius: 6
                        source: row.cover
                    }
                    Item {
                        width: parent.width - 30 - 50 - 2 * parent.spacing
                        height: parent.height

                        Text {
                            objectName: "playListRowName"
                            anchors.top: parent.top
                            width: parent.width
                            text: row.name
                            textFormat: Text.PlainText
                            color: row.current ? AppTheme.primary : AppTheme.bodyColor
                            font.pixelSize: AppTheme.bodyLarge
                            wrapMode: Text.Wrap
                            maximumLineCount: 2
                            elide: Text.ElideRight
                        }
                        Text {
                            objectName: "playListRowDetail"
                            anchors.bottom: parent.bottom
                            width: parent.width
                            text: (row.hasArtists ? row.artists : qsTr("unknow")) + " - "
                                  + (row.hasAlbum ? row.album : qsTr("unknow"))
                            textFormat: Text.PlainText
                            color: AppTheme.hintColor
                            font.pixelSize: AppTheme.bodyMedium
                            elide: Text.ElideRight
                            maximumLineCount: 1
                        }
                    }
                }
            }
        }
    }

    // 200 ms after the first frame: the current song's row at the top.
    AfterFirstFrame {
        delay: 200
        onElapsed: sheet.revealCurrent()
    }
}
