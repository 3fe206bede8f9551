import QtQuick
import Tavolen.Ui
import Tavolen.Pages

// The folder tab of the benchmark: the tab's own page over the controller, or (the floor) a
// plain GridView of the same tiles over the same model, where the tab's grid lies, with the
// tab's cell size and cache and no height bound to its content.
Rectangle {
    id: root
    width: 1280
    height: 720
    color: AppTheme.pageBackground

    property FileHomeCtr ctr: null
    property bool plain: false

    Loader {
        anchors.fill: parent
        sourceComponent: root.plain ? plainGrid : tab
    }

    Component {
        id: tab
        FileHomePage {
            tabCtr: root.ctr
        }
    }

    Component {
        id: plainGrid
        Item {
            // Where the tab's grid lies: below its path bar and keyword field, 18 px in.
            GridView {
                id: grid
                readonly property int columns: Math.max(3, Math.min(10, Math.ceil(width / 140)))
                readonly property real cellContentWidth: (width - (columns - 1) * 4) / columns
                x: 18
                y: 116
                width: parent.width - 36
                height: parent.height - y
                cellWidth: Math.floor((cellContentWidth + 4) * 100) / 100
                cellHeight: cellContentWidth / 0.65 + 4
                cacheBuffer: 500
                clip: true
                model: root.ctr ? root.ctr.shownEntries : null
                delegate: FileItemTile {
                    required property var model
                    width: grid.cellContentWidth
                    height: grid.cellContentWidth / 0.65
                    entry: model
                    headers: root.ctr ? root.ctr.imageHeaders : ({})
                    local: root.ctr ? root.ctr.localLibrary : false
                }
            }
        }
    }
}
