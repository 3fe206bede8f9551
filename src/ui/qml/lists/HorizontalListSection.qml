import QtQuick
import Tavolen.Ui

// A titled row of items that scrolls sideways; the header's arrows move it by 300 px. Without a
// title there is no header and no arrows (the row still scrolls by drag, wheel and focus).
// Items come from `model` (a count or a model) and `delegate`, made only as they come into view.
Column {
    id: section

    property string title
    property int titlePixelSize: AppTheme.titleSmall
    property alias titleColor: header.titleColor
    // Whether the header's arrows take key focus (see ScrollArrows.takeKeyFocus).
    property bool arrowsTakeKeyFocus: true
    property alias trailing: header.trailing
    // Extra header views after the arrows (10 px apart from them).
    property list<Item> actions
    property real rowHeight: 120
    property alias model: list.model
    property alias delegate: list.delegate
    property alias itemSpacing: list.spacing
    property real rowMargin: 0
    readonly property alias listView: list
    readonly property alias arrows: arrowRow

    SectionHeader {
        id: header
        visible: section.title !== ""
        width: section.width
        height: visible ? implicitHeight : 0
        title: section.title
        titlePixelSize: section.titlePixelSize
        actions: [
            ScrollArrows {
                id: arrowRow
                view: list
                takeKeyFocus: section.arrowsTakeKeyFocus
                enabled: section.title !== ""
            },
            Item { width: section.actions.length > 0 ? 10 : 0; height: 1 },
            Row { children: section.actions }
        ]
    }

    ListView {
        id: list
        objectName: "sectionList"
        x: section.rowMargin
        width: section.width - 2 * section.rowMargin
        height: section.rowHeight
        orientation: ListView.Horizontal
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        cacheBuffer: 300
        Accessible.role: Accessible.List
        Accessible.name: section.title
    }
}
