import QtQuick
import QtQuick.Controls
import QtTest
import Tavolen.Ui

// Arrow-key focus in scrolling views: the view scrolls the focused control fully into view, and a
// virtualised list scrolls to a control that did not exist yet.
Item {
    id: root
    width: 600
    height: 500

    SpatialNavigator {
        id: navigator
        window: root.Window.window
    }

    // Every view: 300 wide, a 200 px viewport, 40 px cells named by their index.
    component Cell: FocusButton {
        property int cellIndex
        width: 100
        height: 40
        RoundedBox { color: "grey"; Item { width: 100; height: 40 } }
    }

    FocusButton {
        id: above
        x: 20; y: 10
        RoundedBox { color: "grey"; Item { width: 100; height: 30 } }
    }

    // Below the views' viewport, where their scrolled-away cells lie.
    FocusButton {
        id: below
        x: 20; y: 300
        RoundedBox { color: "grey"; Item { width: 100; height: 30 } }
    }

    Component {
        id: flickableView
        Flickable {
            readonly property Item viewport: this
            x: 20; y: 60; width: 300; height: 200
            clip: true
            contentHeight: column.height
            function cell(i) { return column.children[i] }
            Column {
                id: column
                Repeater { model: 30; Cell { cellIndex: index } }
            }
        }
    }

    Component {
        id: listView
        ListView {
            readonly property Item viewport: this
            x: 20; y: 60; width: 300; height: 200
            clip: true
            model: 200
            delegate: Cell { cellIndex: index }
            function cell(i) { return itemAtIndex(i) }
        }
    }

    Component {
        id: gridView
        GridView {
            readonly property Item viewport: this
            x: 20; y: 60; width: 300; height: 200
            clip: true
            cellWidth: 100
            cellHeight: 40
            model: 200
            delegate: Cell { cellIndex: index }
            function cell(i) { return itemAtIndex(i) }
        }
    }

    Component {
        id: scrollView
        ScrollView {
            readonly property Item viewport: contentItem
            x: 20; y: 60; width: 300; height: 200
            function cell(i) { return column.children[i] }
            Column {
                id: column
                Repeater { model: 30; Cell { cellIndex: index } }
            }
        }
    }

    // A bar right over a list's top edge; a menu button with a side control just below it, left
    // of the page that holds the list.
    Component {
        id: barOverList
        Item {
            anchors.fill: parent
            readonly property alias list: flick
            readonly property alias bar: barButton
            readonly property alias menu: menuButton
            readonly property alias page: pageArea
            FocusButton {
                id: menuButton
                x: 0; y: 20
                RoundedBox { color: "grey"; Item { width: 100; height: 30 } }
            }
            FocusButton {
                objectName: "side"
                x: 0; y: 60
                RoundedBox { color: "grey"; Item { width: 60; height: 40 } }
            }
            FocusButton {
                id: barButton
                x: 150; y: 28
                RoundedBox { color: "grey"; Item { width: 100; height: 30 } }
            }
            Item {
                id: pageArea
                x: 150; y: 60; width: 300; height: 400
                Flickable {
                    id: flick
                    width: 300; height: 200
                    clip: true
                    contentHeight: column.height
                    function cell(i) { return column.children[i] }
                    Column {
                        id: column
                        spacing: 20
                        Repeater { model: 12; Cell { cellIndex: index } }
                    }
                }
                FocusButton {
                    objectName: "lower"
                    x: 0; y: 300
                    RoundedBox { color: "grey"; Item { width: 100; height: 30 } }
                }
            }
        }
    }

    // A row of two buttons above a list of tall cells whose top the list clips.
    Component {
        id: rowOverList
        Item {
            anchors.fill: parent
            readonly property alias list: tallList
            readonly property alias first: leftButton
            readonly property alias second: rightButton
            FocusButton {
                id: leftButton
                x: 20; y: 10
                RoundedBox { color: "grey"; Item { width: 100; height: 30 } }
            }
            FocusButton {
                id: rightButton
                x: 450; y: 10
                RoundedBox { color: "grey"; Item { width: 100; height: 30 } }
            }
            Flickable {
                id: tallList
                x: 150; y: 50; width: 280; height: 200
                clip: true
                contentHeight: column.height
                function cell(i) { return column.children[i] }
                Column {
                    id: column
                    Repeater {
                        model: 6
                        FocusButton {
                            property int cellIndex: index
                            width: 100; height: 120
                            RoundedBox { color: "grey"; Item { width: 100; height: 120 } }
                        }
                    }
                }
            }
        }
    }

    TestCase {
        name: "ScrollFocus"
        when: windowShown

        function cleanup() { navigator.animated = true }

        function inside(item, viewport) {
            const r = item.mapToItem(viewport, 0, 0, item.width, item.height)
            return r.y >= -0.5 && r.y + r.height <= viewport.height + 0.5 && r.x >= -0.5
                && r.x + r.width <= viewport.width + 0.5
        }

        function focusedCell() {
            const item = root.Window.activeFocusItem
            return item && item.cellIndex !== undefined ? item : null
        }

        function test_arrowsScrollTheFocusIntoView_data() {
            const rows = []
            for (const animated of [true, false]) {
                const how = animated ? "" : ", reduced motion"
                rows.push({ tag: "Flickable" + how, view: flickableView, step: 1, animated: animated })
                rows.push({ tag: "ListView of 200" + how, view: listView, step: 1, animated: animated })
                rows.push({ tag: "GridView of 200" + how, view: gridView, step: 3, animated: animated })
                rows.push({ tag: "ScrollView of 30" + how, view: scrollView, step: 1, animated: animated })
            }
            return rows
        }

        function test_arrowsScrollTheFocusIntoView(data) {
            navigator.animated = data.animated
            const view = createTemporaryObject(data.view, root)
            waitForRendering(view)
            view.cell(0).forceActiveFocus()
            const checkpoints = [{ down: 12, index: 12 }, { down: 25, index: 25 }, { down: 20, index: 20 }]
            let at = 0
            for (const point of checkpoints) {
                const key = point.down > at ? Qt.Key_Down : Qt.Key_Up
                while (at !== point.down) {
                    keyClick(key)
                    at += key === Qt.Key_Down ? 1 : -1
                }
                const expected = point.index * data.step
                const cell = focusedCell()
                verify(cell, "focus stays on a cell")
                compare(cell.cellIndex, expected, "the cell the arrow chose")
                if (data.animated)
                    tryVerify(() => inside(cell, view.viewport), 2000, "cell " + expected + " scrolled into view")
                else
                    verify(inside(cell, view.viewport), "cell " + expected + " in view at once")
            }
            // Back to the top and out of the view: the control above it.
            for (let i = 0; i < 20; ++i)
                keyClick(Qt.Key_Up)
            compare(focusedCell().cellIndex, 0)
            tryVerify(() => inside(focusedCell(), view.viewport))
            keyClick(Qt.Key_Up)
            verify(above.activeFocus)
        }

        // From outside, a view is entered where it shows, not at a cell scrolled away behind the
        // control the arrow starts from.
        function test_aScrolledAwayCellIsNotReachedFromOutside_data() {
            return [
                { tag: "Down from above", contentY: 400, from: above, key: Qt.Key_Down, index: 10 },
                { tag: "Up from below", contentY: 0, from: below, key: Qt.Key_Up, index: 4 },
            ]
        }

        function test_aScrolledAwayCellIsNotReachedFromOutside(data) {
            navigator.animated = false
            const view = createTemporaryObject(flickableView, root)
            waitForRendering(view)
            view.contentY = data.contentY
            data.from.forceActiveFocus()
            keyClick(data.key)
            verify(focusedCell())
            compare(focusedCell().cellIndex, data.index)
            verify(inside(focusedCell(), view.viewport))
        }
            // The view holding the focus is left only at its edge: Up from its first visible cell
        // goes to the cell scrolled away above it, not to the nearer bar over the view.
        function test_theFocusedViewIsLeftAtItsEdge() {
            navigator.animated = false
            const frame = createTemporaryObject(barOverList, root)
            waitForRendering(frame)
            frame.list.contentY = 120
            frame.list.cell(2).forceActiveFocus()
            keyClick(Qt.Key_Up)
            compare(focusedCell() ? focusedCell().cellIndex : -1, 1)
            verify(inside(focusedCell(), frame.list))
            keyClick(Qt.Key_Up)
            compare(focusedCell() ? focusedCell().cellIndex : -1, 0)
            keyClick(Qt.Key_Up)
            verify(frame.bar.activeFocus, "at the top edge Up leaves for the bar")
        }

        // A cell scrolled half under the row above its view counts where it shows: Right along
        // the row reaches the row's next button, not the cell whose hidden top reaches the row.
        function test_aHalfHiddenCellIsMeasuredByWhatShows() {
            navigator.animated = false
            const frame = createTemporaryObject(rowOverList, root)
            waitForRendering(frame)
            frame.list.contentY = 90
            frame.first.forceActiveFocus()
            keyClick(Qt.Key_Right)
            verify(frame.second.activeFocus, "Right stays on the row")
            // Down still enters the list where it shows.
            keyClick(Qt.Key_Down)
            verify(focusedCell(), "Down enters the list")
        }

        // moveInside enters an area from outside even where a control outside it lies nearer.
        function test_moveInsideEntersTheArea() {
            navigator.animated = false
            const frame = createTemporaryObject(barOverList, root)
            waitForRendering(frame)
            frame.menu.forceActiveFocus()
            verify(navigator.moveInside(frame.page, SpatialNavigator.Down))
            compare(focusedCell() ? focusedCell().cellIndex : -1, 0)
            frame.list.cell(11).forceActiveFocus()
            navigator.reveal(frame.list.cell(11))
            verify(navigator.moveInside(frame.page, SpatialNavigator.Down))
            compare(root.Window.activeFocusItem.objectName, "lower")
            verify(!navigator.moveInside(frame.page, SpatialNavigator.Down), "nothing further down inside")
            compare(root.Window.activeFocusItem.objectName, "lower")
        }
    }
}
