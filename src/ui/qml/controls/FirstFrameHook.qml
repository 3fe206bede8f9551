import QtQuick
import QtQuick.Window

// Emits `shown` once: on the first frame its window shows while `armed` is true. A page sets
// `armed` when it has its controller, so work that waits for the page to be on screen starts
// with the frame after the controller came, not when it was made.
Item {
    id: hook
    property bool armed: true
    property bool done: false
    signal shown()

    visible: false

    Connections {
        target: hook.Window.window
        enabled: hook.armed && !hook.done
        function onFrameSwapped() {
            hook.done = true
            hook.shown()
        }
    }
}
