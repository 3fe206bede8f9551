import QtQuick
import Tavolen.Ui
import Tavolen.Pages

// One channel group of the benchmark over the window's page area: the live tab's own
// LiveGroupView, or (plain) a bare GridView of the same LiveChannelCells on the same group
// controller, with the same column rule and cache, the same two-line room measured once for the
// cells' names, and no height bound to its content.
Item {
    id: root

    property LiveHomeCtr liveCtr: null
    property int groupIndex: 0
    property bool plain: false
    readonly property Item view: loader.item

    Loader {
        id: loader
        anchors.fill: parent
        sourceComponent: root.plain ? plainGroup : realGroup
    }

    Component {
        id: realGroup
        LiveGroupView {
            liveCtr: root.liveCtr
            tabIndex: root.groupIndex
        }
    }

    Component {
        id: plainGroup
        Item {
            id: plainView
            property LiveGroupCtr ctr: null
            Component.onCompleted: ctr = root.liveCtr.attachGroup(root.groupIndex)
            Component.onDestruction: if (ctr) root.liveCtr.detachGroup(ctr.tag)

            Text {
                id: twoLines
                visible: false
                text: "Ag国\nAg国"
                font.pixelSize: AppTheme.bodyMedium
            }
            GridView {
                id: grid
                readonly property real availableWidth: plainView.width - 20
                readonly property int columns: Math.max(3, Math.min(10, Math.ceil(availableWidth / 180)))
                readonly property real cellContentWidth: (availableWidth - (columns - 1) * 4) / columns
                x: 10
                y: 8
                width: availableWidth + 4
                height: plainView.height - 8
                cellWidth: Math.floor((cellContentWidth + 4) * 100) / 100
                cellHeight: cellContentWidth / 0.94 + 4
                cacheBuffer: 500
                clip: true
                model: plainView.ctr && plainView.ctr.state.status > 2 ? plainView.ctr.channels : []
                delegate: LiveChannelCell {
                    required property var modelData
                    objectName: "liveChannelCell"
                    channel: modelData
                    nameRoom: twoLines.implicitHeight
                    width: grid.cellContentWidth
                    height: grid.cellContentWidth / 0.94
                }
            }
        }
    }
}
