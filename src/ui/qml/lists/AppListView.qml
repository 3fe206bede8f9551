import QtQuick
import QtQuick.Controls
import Tavolen.Ui

// A vertical list in a box of a given width (the available width when unset or larger),
// with padding and alignment inside the box. Items are built lazily by `delegate`.
FocusScope {
    id: box

    property alias model: list.model
    property alias delegate: list.delegate
    // The list sizes itself to its content, up to the height the box is given.
    property bool shrinkWrap: true
    property real listWidth: -1
    property real padding: 0
    // Qt.AlignLeft, Qt.AlignHCenter or Qt.AlignRight.
    property int alignment: Qt.AlignHCenter
    property alias spacing: list.spacing
    property string accessibleName: ""
    readonly property alias listView: list
    readonly property alias count: list.count

    implicitWidth: (listWidth > 0 ? listWidth : 320) + 2 * padding
    implicitHeight: (shrinkWrap ? list.contentHeight : 200) + 2 * padding

    ListView {
        id: list
        readonly property real available: Math.max(0, box.width - 2 * box.padding)
        width: box.listWidth > 0 ? Math.min(box.listWidth, available) : available
        height: Math.max(0, box.height - 2 * box.padding)
        y: box.padding
        x: box.alignment === Qt.AlignLeft ? box.padding
           : box.alignment === Qt.AlignRight ? box.width - box.padding - width
           : (box.width - width) / 2
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        // Focus moves by the spatial navigation; the list only follows it.
        keyNavigationEnabled: false
        // A scope: a delegate that asks for focus gets it when the list has it.
        focus: true
        activeFocusOnTab: false
        reuseItems: false
        Accessible.role: Accessible.List
        Accessible.name: box.accessibleName
        ScrollBar.vertical: ScrollBar { policy: list.contentHeight > list.height ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff }
    }
}
