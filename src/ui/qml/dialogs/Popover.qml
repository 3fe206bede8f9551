import QtQuick
import QtQuick.Controls
import Tavolen.Ui
import "Accessibility.js" as A11y

// A panel next to its anchor with an arrow pointing at the anchor's centre; opened through
// PopoverHost.open (showPopover). Placed once, after its first layout, inside the bounds.
Popup {
    id: popover

    property Item anchorItem: null
    property Component contentComponent: null
    property color backgroundColor: AppTheme.dialogBackground
    property color borderColor: AppTheme.primary
    property real borderWidth: 2
    property real radius: 8
    property real innerSpacing: 10
    property real marginLeft: 20
    property real marginRight: 20
    // null: the page below is not dimmed.
    property var barrierColor: null
    // Called with the closing value on every closing (undefined for a tap outside).
    property var closeCallback: null
    property var closeValue: undefined
    property int overlayId: 0
    property QtObject navigator: null
    // What a screen reader says for the panel; the anchor's name, else the content's first text.
    property string accessibleName: ""

    property bool placed: false
    property int arrowSide: 0
    property real arrowOffset: -1

    // Closes with a value for the opener.
    function closeWith(value) {
        closeValue = value
        close()
    }

    function place() {
        const overlay = popover.parent
        if (!anchorItem || !overlay || !bubble.implicitWidth)
            return
        const a = anchorItem.mapToItem(overlay, 0, 0, anchorItem.width, anchorItem.height)
        const bounds = Qt.rect(marginLeft, 0, overlay.width - marginLeft - marginRight, overlay.height)
        // The arrow (12 wide) stays off the corners and on the anchor, even next to the window's edge.
        const r = placement.computeMap(a, Qt.size(bubble.implicitWidth, bubble.implicitHeight), bounds,
                                       Qt.rect(0, 0, overlay.width, overlay.height), radius + 6, 6)
        x = r.x
        y = r.y
        arrowSide = r.arrowSide
        arrowOffset = r.arrowOffset
        placed = true
    }

    parent: Overlay.overlay
    modal: true
    dim: barrierColor !== null
    focus: true
    padding: 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    Overlay.modal: Rectangle { color: popover.barrierColor !== null ? popover.barrierColor : "transparent" }
    background: null

    exit: Transition {
        SequentialAnimation {
            PauseAnimation { duration: 200 }
            NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 100 }
        }
    }

    PopoverPlacement { id: placement }

    contentItem: BubbleContainer {
        id: bubble
        // Laid out unseen at first; the fade starts once the panel is in its place.
        opacity: popover.placed ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 100 } }
        color: popover.backgroundColor
        borderColor: popover.borderColor
        borderWidth: popover.borderWidth
        radius: popover.radius
        spacing: popover.innerSpacing
        arrowSide: popover.arrowSide
        arrowOffset: popover.arrowOffset
        Loader {
            sourceComponent: popover.contentComponent
            focus: true
            onLoaded: {
                if (item.hasOwnProperty("popover"))
                    item.popover = popover
            }
        }
    }

    Binding {
        target: popover.contentItem.parent ? popover.contentItem.parent.Accessible : null
        property: "role"
        value: Accessible.Dialog
    }
    Binding {
        target: popover.contentItem.parent ? popover.contentItem.parent.Accessible : null
        property: "name"
        value: {
            if (popover.accessibleName !== "")
                return popover.accessibleName
            const anchorName = popover.anchorItem ? popover.anchorItem.Accessible.name : ""
            return anchorName ? anchorName : A11y.textOf(bubble)
        }
    }

    onOpened: Qt.callLater(place)
    onClosed: {
        if (navigator && overlayId)
            navigator.overlayClosed(overlayId)
        if (closeCallback)
            closeCallback(closeValue)
        destroy()
    }

    Connections {
        target: popover.navigator
        function onOverlayCloseRequested(id) {
            if (id === popover.overlayId)
                popover.close()
        }
    }
}
