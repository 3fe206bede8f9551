import QtQuick
import QtQuick.Window
import Tavolen.Ui
import Tavolen.Music

// The music pages' song list or album grid over `rows`, or (plain) a ListView or GridView of the
// same rows as one line of text each: the floor.
Window {
    id: root
    width: 1280
    height: 720
    visible: true
    color: "black"
    required property var rows
    required property bool grid
    required property bool plain
    readonly property var view: loader.item

    Loader {
        id: loader
        anchors.fill: parent
        sourceComponent: root.plain ? (root.grid ? plainGrid : plainList) : (root.grid ? albums : songs)
    }
    Component {
        id: songs
        SongListView { model: root.rows; showFooter: false }
    }
    Component {
        id: albums
        AlbumGridView { model: root.rows; showFooter: false }
    }
    Component {
        id: plainList
        ListView {
            model: root.rows
            delegate: Text {
                required property string name
                width: ListView.view.width
                height: 84
                text: name
                color: "white"
            }
        }
    }
    Component {
        id: plainGrid
        GridView {
            model: root.rows
            cellWidth: width / 10
            cellHeight: cellWidth / 0.76
            delegate: Text {
                required property string name
                width: GridView.view.cellWidth
                height: GridView.view.cellHeight
                text: name
                color: "white"
            }
        }
    }
}
