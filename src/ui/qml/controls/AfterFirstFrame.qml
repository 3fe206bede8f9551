import QtQuick
import QtQuick.Window

// Fires `elapsed` once: `delay` ms after the first frame drawn since this item entered its
// window while `armed`. Views put one inside themselves for the start-up steps that must wait
// until they have been shown (a scroll to the current row, a first search, full screen, a first
// load), never earlier. A view arms it when it has what the step needs (its controller), so the
// step waits for the first frame after that came.
Item {
    id: waiter
    // Milliseconds after the first frame; 0 fires on the next turn of the event loop.
    property int delay: 0
    property bool armed: true
    // The first frame has been drawn and the delay runs or has run.
    readonly property bool shown: timer.running || state_.fired
    // `elapsed` has been emitted.
    readonly property bool fired: state_.fired
    signal elapsed()

    width: 0
    height: 0

    QtObject {
        id: state_
        property bool fired: false
    }
    Timer {
        id: timer
        interval: waiter.delay
        onTriggered: {
            state_.fired = true
            waiter.elapsed()
        }
    }
    Connections {
        target: waiter.Window.window
        enabled: waiter.armed && !waiter.shown
        function onFrameSwapped() {
            if (waiter.armed && !waiter.shown)
                timer.start()
        }
    }
}
