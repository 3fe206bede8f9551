import QtQuick
import QtTest
import Tavolen.Ui

// Dialogs and popovers: padding, barrier, placement next to the anchor, focus kept inside.
Item {
    id: root
    width: 800
    height: 600

    property var closedWith: []

    SpatialNavigator { window: root.Window.window }
    DialogHost { id: dialogs }
    PopoverHost { id: popovers }

    FocusButton {
        id: pageButton
        x: 20; y: 20
        RoundedBox { Item { width: 80; height: 30 } }
    }

    FocusButton {
        id: anchor
        x: 740; y: 540
        RoundedBox { Item { width: 50; height: 40 } }
    }

    // Within 20 px of the window's left and right edges.
    FocusButton {
        id: leftEdge
        x: 4; y: 200
        RoundedBox { Item { width: 24; height: 30 } }
    }
    FocusButton {
        id: rightEdge
        x: 770; y: 200
        RoundedBox { Item { width: 16; height: 30 } }
    }

    Component {
        id: body
        Row {
            spacing: 20
            property alias first: first
            property alias second: second
            FocusButton { id: first; RoundedBox { Item { width: 80; height: 30 } } }
            FocusButton { id: second; RoundedBox { Item { width: 80; height: 30 } } }
        }
    }

    Component {
        id: menu
        Item { implicitWidth: 160; implicitHeight: 90; property var popover }
    }

    TestCase {
        name: "Overlay"
        when: windowShown

        function init() { root.closedWith = [] }

        function test_dialogPadding_data() {
            return [
                { tag: "with a title", title: "t", top: 20 },
                { tag: "without a title", title: "", top: 30 },
            ]
        }

        function test_dialogPadding(data) {
            const d = dialogs.open(body, { title: data.title })
            tryCompare(d, "opened", true)
            compare(d.contentItemLoader.y, data.top)
            compare(d.contentItemLoader.x, 20)
            d.close()
            tryVerify(() => d.visible !== true)
        }

        function test_barrier_data() {
            return [
                { tag: "dismissible", dismissible: true, closes: true },
                { tag: "not dismissible", dismissible: false, closes: false },
            ]
        }

        function test_barrier(data) {
            const d = dialogs.open(body, { barrierDismissible: data.dismissible })
            tryCompare(d, "opened", true)
            mouseClick(root, 5, 590)
            if (data.closes) {
                tryVerify(() => d.visible !== true)
                return
            }
            wait(50)
            verify(d.visible)
            keyClick(Qt.Key_Escape) // the back action still closes it
            tryVerify(() => d.visible !== true)
        }

        function test_focusStaysInsideTheDialog() {
            const d = dialogs.open(body, {})
            tryCompare(d, "opened", true)
            const content = d.contentItemLoader.item
            content.first.forceActiveFocus()
            keyClick(Qt.Key_Right)
            verify(content.second.activeFocus)
            keyClick(Qt.Key_Up) // the page's button lies that way, behind the dialog
            verify(content.second.activeFocus)
            keyClick(Qt.Key_Left)
            verify(content.first.activeFocus)
            d.close()
            tryVerify(() => d.visible !== true)
        }

        function test_popoverNearTheBottomRightCorner() {
            const p = popovers.open(anchor, menu, { onClose: (v) => root.closedWith.push(v) })
            tryCompare(p, "placed", true)
            const a = anchor.mapToItem(p.parent, 0, 0, anchor.width, anchor.height)
            compare(p.arrowSide, 2, "above the anchor, arrow at the bottom")
            compare(p.y + p.height, a.y - 4, "4 from the anchor to the arrow's tip")
            compare(p.x + p.width, p.parent.width - 20, "shifted left into the margin")
            compare(p.arrowOffset, a.x + a.width / 2 - p.x, "the arrow points at the anchor's centre")
            p.closeWith("picked")
            tryVerify(() => p.visible !== true)
            compare(root.closedWith, ["picked"])
        }

        function test_arrowOnAnAnchorNearTheEdge_data() {
            return [
                { tag: "left edge", anchor: leftEdge },
                { tag: "right edge", anchor: rightEdge },
            ]
        }

        function test_arrowOnAnAnchorNearTheEdge(data) {
            const p = popovers.open(data.anchor, menu, {})
            tryCompare(p, "placed", true)
            const a = data.anchor.mapToItem(p.parent, 0, 0, data.anchor.width, data.anchor.height)
            compare(p.arrowSide, 0)
            compare(p.x + p.arrowOffset, a.x + a.width / 2, "the arrow points at the anchor's centre")
            verify(p.arrowOffset >= 8 + 6 && p.arrowOffset <= p.width - 8 - 6, "clear of the rounded corners")
            verify(p.x >= 0 && p.x + p.width <= p.parent.width, "on the window")
            p.close()
            tryVerify(() => p.visible !== true)
        }

        // The panel fades in after it is placed rather than showing at once.
        function test_panelFadesIn() {
            const seen = []
            const p = popovers.open(pageButton, menu, {})
            const shown = () => p.opacity * p.contentItem.opacity
            p.opacityChanged.connect(() => seen.push(shown()))
            p.contentItem.opacityChanged.connect(() => seen.push(shown()))
            tryVerify(() => p.placed && shown() === 1)
            verify(seen.some((o) => o > 0.05 && o < 0.95), "in-between opacities: " + seen)
            p.close()
            tryVerify(() => p.visible !== true)
        }

        function test_tapOutsideClosesThePopover() {
            const p = popovers.open(pageButton, menu, {})
            tryCompare(p, "placed", true)
            compare(p.arrowSide, 0, "room below: under the anchor")
            p.closeCallback = (v) => root.closedWith.push(v)
            mouseClick(root, 600, 300)
            tryVerify(() => p.visible !== true)
            compare(root.closedWith, [undefined])
        }
    }
}
