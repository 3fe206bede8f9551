import QtQuick

// Once a popover's list is made, brings its current entry (`current` true), else its first,
// into view and gives it focus.
Timer {
    property ListView view: null
    property var entries: []
    running: true
    interval: 0
    onTriggered: {
        if (!view)
            return
        let at = 0
        for (let i = 0; i < entries.length; ++i)
            if (entries[i].current)
                at = i
        view.positionViewAtIndex(at, ListView.Contain)
        const item = view.itemAtIndex(at)
        if (item)
            item.forceActiveFocus()
    }
}
