import QtQuick
import Tavolen.Ui

// A button that opens a popover anchored to itself: an optional title over `popoverContent` (the
// face is the button's own content), radius 8,
// 10 inside, 20 from the window's left and right edges, no barrier. Opens through `popoverHost`
// (a PopoverHost) or else the window's showPopover.
FocusButton {
    id: button

    property Component popoverContent: null
    property string title
    property int titlePixelSize: AppTheme.titleSmall
    property color titleColor: AppTheme.titleColor
    property color backgroundColor: AppTheme.dialogBackground
    property color borderColor: AppTheme.primary
    property var popoverHost: null
    readonly property bool popupOpen: internal.popover !== null

    QtObject {
        id: internal
        property var popover: null
    }

    function openPopover() {
        const options = {
            radius: 8,
            innerSpacing: 10,
            margin: 20,
            backgroundColor: button.backgroundColor,
            borderColor: button.borderColor,
            borderWidth: 2,
            barrierColor: null,
            accessibleName: button.title,
            onOpen: () => console.debug("+++++++++++++++++onPopupOpened"),
            onClose: () => {
                internal.popover = null
                console.debug("+++++++++++++++++onPopupClosed")
            }
        }
        const host = button.popoverHost
        if (host && typeof host.open === "function")
            internal.popover = host.open(button, body, options)
        else if (button.Window.window && typeof button.Window.window.showPopover === "function")
            internal.popover = button.Window.window.showPopover(button, body, options)
    }

    // Closes the open popover (the content's choice is made).
    function closePopover() {
        if (internal.popover)
            internal.popover.close()
    }

    radius: 10
    tapAction: openPopover
    // A popover whose button goes (a bar that hides) goes with it: its content reads the button.
    // Its closing callback belongs to the button and must not run once the button is gone.
    Component.onDestruction: {
        const open = internal.popover
        internal.popover = null
        if (open) {
            open.closeCallback = null
            open.exit = null
            open.close()
        }
    }

    Component {
        id: body
        Column {
            property var popover
            Text {
                objectName: "popoverTitle"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: button.title !== ""
                text: button.title
                textFormat: Text.PlainText
                color: button.titleColor
                font.pixelSize: button.titlePixelSize
                font.weight: Font.Bold
                topPadding: 6
                bottomPadding: 6
            }
            Loader {
                anchors.horizontalCenter: parent.horizontalCenter
                sourceComponent: button.popoverContent
                focus: true
            }
        }
    }
}
