import QtQuick
import Tavolen.Ui

// The list of a track popover: one entry per track ([{label, current}]), the current one in the
// theme's primary colour; the empty state with `emptyText` when there is none.
Item {
    id: panel
    objectName: "trackListPanel"

    property var entries: []
    property string emptyText
    // Called with the index of the activated entry.
    property var chooseAction: null
    readonly property alias list: list
    readonly property int count: entries.length

    implicitWidth: 160
    implicitHeight: entries.length === 0 ? empty.implicitHeight : Math.min(200, list.contentHeight)

    PanelEmptyState {
        id: empty
        objectName: "trackEmpty"
        visible: panel.entries.length === 0
        anchors.horizontalCenter: parent.horizontalCenter
        text: panel.emptyText
    }

    ListView {
        id: list
        objectName: "trackList"
        visible: panel.entries.length > 0
        anchors.fill: parent
        clip: true
        spacing: 6
        boundsBehavior: Flickable.StopAtBounds
        keyNavigationEnabled: false
        model: panel.entries
        delegate: FocusButton {
            id: entry
            required property int index
            required property var modelData
            objectName: "trackEntry" + index
            width: list.width
            height: box.implicitHeight
            radius: 10
            accessibleName: modelData.label
            tapAction: () => { if (panel.chooseAction) panel.chooseAction(entry.index) }
            RoundedBox {
                id: box
                width: entry.width
                radius: 10
                color: "#FF2C2C2E"
                horizontalPadding: 10
                verticalPadding: 12
                Text {
                    width: box.width - 20
                    horizontalAlignment: Text.AlignHCenter
                    text: entry.modelData.label
                    textFormat: Text.PlainText
                    color: entry.modelData.current ? AppTheme.primary : "white"
                    font.pixelSize: AppTheme.bodyMedium
                    elide: Text.ElideRight
                }
            }
        }
    }

    FocusCurrentEntry { view: list; entries: panel.entries }
}
