import QtQuick
import QtQuick.Controls
import Tavolen.Ui
import Tavolen.Music

// The end drawer that holds the play list sheet, for the music tab and the music play page.
// openFrom(button) opens it; when it closes (Back, a tap outside) the focus goes back to that
// button. The sheet is made afresh at each opening.
Drawer {
    id: drawer
    objectName: "musicPlayListDrawer"

    required property MusicPlayerService service
    // The control that opened the drawer; it gets the focus back when the drawer closes.
    property Item opener: null
    readonly property Item sheet: loader.item

    edge: Qt.RightEdge
    width: Math.min(parent ? parent.width : 360, 360)
    height: parent ? parent.height : 0
    focus: true
    background: Rectangle { color: "transparent" }
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.4) }

    function openFrom(button) {
        opener = button
        open()
    }

    onClosed: {
        if (opener)
            opener.forceActiveFocus()
    }

    contentItem: Loader {
        id: loader
        focus: true
        active: drawer.visible
        sourceComponent: MusicPlayListSheet {
            service: drawer.service
            width: drawer.width
            height: drawer.height
        }
    }
}
