import QtQuick
import QtQuick.Controls
import Tavolen.Ui

// A page that opens each kind of overlay the frame knows: a dialog, a popover and a drawer.
AppPage {
    id: page
    objectName: "overlayPage"
    header: AppTitleBar { title: "overlays" }

    function openDialog(dismissible) {
        return Window.window.showAppDialog(body, { title: "dialog", barrierDismissible: dismissible })
    }
    function openPopover() { return Window.window.showPopover(anchor, body, {}) }
    function openDrawer() {
        drawer.open()
        return drawer
    }

    FocusButton {
        id: anchor
        objectName: "anchor"
        x: 40; y: 40
        RoundedBox { padding: 8; Text { text: "more" } }
    }

    Component {
        id: body
        FocusButton { focus: true; RoundedBox { padding: 8; Text { text: "inside" } } }
    }

    Drawer {
        id: drawer
        objectName: "drawer"
        width: 200
        height: page.height
        FocusButton { focus: true; RoundedBox { padding: 8; Text { text: "in the drawer" } } }
    }
}
