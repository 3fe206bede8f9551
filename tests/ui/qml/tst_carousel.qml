import QtQuick
import QtTest
import Tavolen.Ui

// The banner carousel: its height rule, the slide sizes, what a slide is given, keys on a slide
// and on the strip's arrows, the automatic advance and the empty carousel.
Item {
    id: root
    width: 1000
    height: 800

    property var opened: []

    SpatialNavigator { id: arrows; window: root.Window.window }

    Component {
        id: slideFace
        Rectangle {
            property int index: -1
            property var modelData: null
            objectName: "probeFace"
            color: "grey"
            Text { text: modelData ? modelData.name : "" }
        }
    }

    Component {
        id: carouselComponent
        Carousel {
            width: 1000
            screenHeight: 2000
            slide: slideFace
            autoAdvance: false
            onActivated: (index) => root.opened.push(index)
        }
    }

    Component {
        id: bannerComponent
        BannerSlide { width: 850; height: 400 }
    }

    function picks(n) {
        const list = []
        for (let i = 0; i < n; ++i)
            list.push({ name: "pick " + i })
        return list
    }

    TestCase {
        name: "Carousel"
        when: windowShown

        function init() { root.opened = [] }

        function make(props) {
            const c = createTemporaryObject(carouselComponent, root, props)
            verify(c)
            waitForRendering(c)
            return c
        }

        function test_height_data() {
            return [
                { tag: "width bound", width: 1000, screen: 2000, count: 3, expected: 1000 * 0.85 * 0.56 },
                { tag: "screen bound", width: 1000, screen: 500, count: 3, expected: 300 },
                { tag: "no slides", width: 1000, screen: 2000, count: 0, expected: 0 },
            ]
        }

        function test_height(data) {
            const c = make({ width: data.width, screenHeight: data.screen, model: root.picks(data.count) })
            fuzzyCompare(c.height, data.expected, 0.01)
            compare(c.visible, data.count > 0)
        }

        function test_slides() {
            const c = make({ model: root.picks(4) })
            compare(c.count, 4)
            const current = c.slideItem(0)
            verify(current)
            fuzzyCompare(current.width, 850, 0.01)
            fuzzyCompare(current.scale, 1, 0.001)
            // The neighbours on both sides peek in at their smaller scale.
            for (const i of [1, 3]) {
                const neighbour = c.slideItem(i)
                verify(neighbour, "neighbour " + i)
                fuzzyCompare(neighbour.scale, 0.94, 0.001)
            }
            // A slide's face knows its position and its entry.
            const face = c.slideItem(1).slideContent
            compare(face.index, 1)
            compare(face.modelData.name, "pick 1")
            compare(c.dots.count, 4)
        }

        function test_keys() {
            const c = make({ model: root.picks(3) })
            c.forceActiveFocus()
            verify(c.slideItem(0).activeFocus, "the current slide has focus")
            keyClick(Qt.Key_Right)
            compare(c.currentIndex, 1)
            tryVerify(() => c.slideItem(1).activeFocus, 1000, "focus follows the current slide")
            keyClick(Qt.Key_Left)
            keyClick(Qt.Key_Left)
            compare(c.currentIndex, 2, "Left on the first slide wraps to the last")
            tryVerify(() => c.slideItem(2).activeFocus)
            keyClick(Qt.Key_Return)
            keyClick(Qt.Key_Select)
            compare(root.opened, [2, 2])
            // Down leaves the slides for the strip's arrows; Right moves between them.
            keyClick(Qt.Key_Down)
            verify(c.previousArrow.activeFocus || c.nextArrow.activeFocus, "an arrow has focus")
            if (!c.nextArrow.activeFocus)
                keyClick(Qt.Key_Right)
            verify(c.nextArrow.activeFocus)
            keyClick(Qt.Key_Return)
            compare(c.currentIndex, 0, "next after the last is the first")
            keyClick(Qt.Key_Left)
            verify(c.previousArrow.activeFocus)
            keyClick(Qt.Key_Return)
            compare(c.currentIndex, 2)
            keyClick(Qt.Key_Up)
            tryVerify(() => c.slideItem(2).activeFocus, 1000, "Up goes back to the current slide")
            compare(root.opened, [2, 2], "the arrows open nothing")
        }

        function test_tapNeighbour() {
            const c = make({ model: root.picks(3) })
            // A tap on the peeking next slide brings it forward; a tap on the current one opens it.
            mouseClick(c, c.width - 20, c.pathView.height / 2)
            tryCompare(c, "currentIndex", 1)
            compare(root.opened, [])
            const centred = () => { const s = c.slideItem(1); return s && Math.abs(s.x + s.width / 2 - c.width / 2) < 1 }
            tryVerify(centred, 2000, "the tapped slide comes to the middle")
            // A second press soon after the first would be a double click.
            wait(Qt.styleHints.mouseDoubleClickInterval + 50)
            mouseClick(c, c.width / 2, c.pathView.height / 2)
            compare(root.opened, [1])
        }

        function test_advance() {
            const c = make({ model: root.picks(3), interval: 20, autoAdvance: true })
            verify(c.advanceTimer.running)
            tryCompare(c, "currentIndex", 1, 2000)
            tryCompare(c, "currentIndex", 2, 2000)
            tryCompare(c, "currentIndex", 0, 2000)
            // Focus inside holds it: the keyboard user's slide stays.
            c.forceActiveFocus()
            verify(!c.advanceTimer.running)
            c.focus = false
            root.forceActiveFocus()
            verify(c.advanceTimer.running)
            // One slide has nowhere to go: no timer, no arrows.
            const single = make({ model: root.picks(1), interval: 20, autoAdvance: true })
            verify(!single.advanceTimer.running)
            verify(!single.previousArrow.visible)
            single.forceActiveFocus()
            keyClick(Qt.Key_Right)
            compare(single.currentIndex, 0)
        }

        // Server texts stay text: markup in a name or overview is shown as typed.
        function test_bannerSlide() {
            const face = createTemporaryObject(bannerComponent, root, {
                name: "<b>Heat</b>", overview: "<i>a</i> & b", rating: "", genres: ["Crime", "Drama"] })
            verify(face)
            compare(face.nameText.textFormat, Text.PlainText)
            compare(face.overviewText.textFormat, Text.PlainText)
            verify(face.overviewText.visible)
            face.overview = ""
            verify(!face.overviewText.visible)
            verify(face.nameText.width <= 400)
        }

        function test_defaults() {
            const c = make({ model: root.picks(2) })
            compare(c.interval, 6000)
            compare(c.transitionDuration, 300)
            compare(c.pathView.highlightMoveDuration, 300)
            fuzzyCompare(c.slideWidthFactor, 0.85, 0.0001)
            fuzzyCompare(c.neighbourScale, 0.94, 0.0001)
        }
    }
}
