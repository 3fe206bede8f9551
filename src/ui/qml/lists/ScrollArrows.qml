import QtQuick
import Tavolen.Ui
import "Icons.js" as Icons

// The left and right arrows of a scrolling row: each moves `view` by `step` px in 300 ms
// (ease-in-out) and stops at the row's ends.
Row {
    id: arrows

    property Flickable view: null
    property real step: 300
    // False: the arrows are for the pointer only and keys pass over them (focus on the row's
    // items scrolls the row already).
    property bool takeKeyFocus: true
    readonly property alias leftArrow: left
    readonly property alias rightArrow: right

    readonly property real minX: view ? view.originX - view.leftMargin : 0
    readonly property real maxX: view ? Math.max(minX, view.originX + view.contentWidth + view.rightMargin - view.width) : 0

    function scrollBy(delta) {
        if (!view)
            return
        const from = scroll.running ? scroll.to : view.contentX
        const target = Math.max(minX, Math.min(maxX, from + delta))
        scroll.stop()
        if (Math.abs(target - view.contentX) < 0.5)
            return
        scroll.from = view.contentX
        scroll.to = target
        scroll.start()
    }

    spacing: 10

    NumberAnimation {
        id: scroll
        target: arrows.view
        property: "contentX"
        duration: 300
        easing.type: Easing.Bezier
        easing.bezierCurve: [0.42, 0, 0.58, 1, 1, 1]
    }

    IconButton {
        id: left
        objectName: "leftArrow"
        activeFocusOnTab: arrows.takeKeyFocus
        radius: 30
        iconPath: Icons.chevronLeft
        iconStrokeWidth: 1.5
        accessibleName: qsTr("scroll_left")
        tapAction: () => arrows.scrollBy(-arrows.step)
    }
    IconButton {
        id: right
        objectName: "rightArrow"
        activeFocusOnTab: arrows.takeKeyFocus
        radius: 30
        iconPath: Icons.chevronRight
        iconStrokeWidth: 1.5
        accessibleName: qsTr("scroll_right")
        tapAction: () => arrows.scrollBy(arrows.step)
    }
}
