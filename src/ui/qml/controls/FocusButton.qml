import QtQuick
import Tavolen.Ui
import "Accessibility.js" as A11y

// Every clickable element: takes keyboard focus and shows focus, hover and press with one border.
// Enter, Space and Select activate it; arrows are left to the spatial navigation.
Item {
    id: button

    // Callbacks without arguments; a gesture whose callback is null is not recognised.
    property var tapAction: null
    property var longPressAction: null
    property var doubleTapAction: null
    // A press held for the long-press time and then moved drags: held(), heldMoved(x, y) with
    // the pointer in the button's coordinates, and heldReleased() at the end. No flickable
    // around it takes the pointer meanwhile.
    property bool holdDrags: false
    // How long a press is held before it counts as held (the platform's time by default).
    property alias holdInterval: mouse.pressAndHoldInterval
    readonly property bool dragging: mouse.dragging
    signal held()
    signal heldMoved(real x, real y)
    signal heldReleased()
    property real radius: 10
    property real margin: 0
    // What a screen reader says; the first text of the face when empty.
    property string accessibleName: ""
    property string accessibleDescription: ""
    default property alias content: face.data

    readonly property bool focused: activeFocus
    readonly property bool hovered: mouse.containsMouse
    readonly property bool pressed: mouse.pressed
    readonly property bool highlighted: focused || hovered || pressed

    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: accessibleName !== "" ? accessibleName : A11y.textOf(face)
    Accessible.description: accessibleDescription
    Accessible.focusable: true
    Accessible.focused: activeFocus
    Accessible.onPressAction: activate()
    implicitWidth: face.childrenRect.width + 2 * margin
    implicitHeight: face.childrenRect.height + 2 * margin

    function activate() {
        if (tapAction)
            tapAction()
    }

    Keys.onPressed: (event) => {
        const keypad = (event.modifiers & Qt.KeypadModifier) !== 0
        if ((event.key === Qt.Key_Return && !keypad) || event.key === Qt.Key_Space || event.key === Qt.Key_Select) {
            event.accepted = true
            button.activate()
        }
    }

    Item {
        id: face
        anchors.fill: parent
        anchors.margins: button.margin
    }

    Rectangle {
        objectName: "focusBorder"
        anchors.fill: face
        color: "transparent"
        radius: button.radius
        border.width: 2
        border.color: button.highlighted ? AppTheme.primary : "transparent"
        Behavior on border.color {
            ColorAnimation { duration: 100; easing.type: Easing.Bezier; easing.bezierCurve: [0.42, 0, 0.58, 1, 1, 1] }
        }
    }
    // Keyboard focus adds a second ring just inside the first, in the theme's contrast colour: on
    // a face filled with the primary colour the primary border alone would not show.
    Rectangle {
        objectName: "focusRing"
        anchors.fill: face
        anchors.margins: 2
        visible: button.focused && width > 4 && height > 4
        color: "transparent"
        radius: Math.max(0, button.radius - 2)
        border.width: 2
        border.color: AppTheme.focusContrast
    }

    // With a double tap recognised, a single tap waits for the double-tap interval.
    Timer {
        id: singleTap
        interval: Qt.styleHints.mouseDoubleClickInterval
        onTriggered: button.activate()
    }

    MouseArea {
        id: mouse
        // The second press of a quick pair arrived as a double click that no action wants: its
        // release is a tap of its own (MouseArea sends no click after a double click).
        property bool secondTap: false
        property bool dragging: false
        anchors.fill: face
        hoverEnabled: true
        preventStealing: dragging
        cursorShape: Qt.PointingHandCursor
        onClicked: {
            if (button.doubleTapAction)
                singleTap.restart()
            else
                button.activate()
        }
        onDoubleClicked: {
            if (button.doubleTapAction) {
                singleTap.stop()
                button.doubleTapAction()
            } else {
                secondTap = true
            }
        }
        onReleased: {
            if (secondTap && containsMouse)
                button.activate()
            secondTap = false
            if (dragging) {
                dragging = false
                button.heldReleased()
            }
        }
        onCanceled: {
            secondTap = false
            if (dragging) {
                dragging = false
                button.heldReleased()
            }
        }
        // Hover moves come here too: only a held press drags.
        onPositionChanged: (mouse) => {
            if (dragging && pressed)
                button.heldMoved(mouse.x + button.margin, mouse.y + button.margin)
        }
        onPressedChanged: {
            if (!pressed && dragging) {
                dragging = false
                button.heldReleased()
            }
        }
        onPressAndHold: (mouse) => {
            if (button.holdDrags) {
                dragging = true
                button.held()
            } else if (button.longPressAction) {
                button.longPressAction()
            } else {
                mouse.accepted = false
            }
        }
    }
}
