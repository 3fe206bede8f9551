import QtQuick
import QtTest
import Tavolen.Ui
import Tavolen.Tests

// The tab strip: where it starts, its slide, its buttons, the "more" popover, a replaced titles
// list, and every control by keyboard.
Item {
    id: root
    width: 800
    height: 600

    property var created: []
    property var currentBar: null

    SpatialNavigator { window: root.Window.window }
    PopoverHost { id: popovers }

    Component {
        id: pageComponent
        Rectangle { color: "grey"; property string name: "page" }
    }

    Component {
        id: barComponent
        ScrollTabBar {
            width: 800
            height: 400
            popoverHost: popovers
            onControllerCreated: (c) => root.created.push(c)
        }
    }

    function pagesFor(n) {
        const list = []
        for (let i = 0; i < n; ++i)
            list.push(pageComponent)
        return list
    }

    function settled(bar) { return bar.controller && !bar.controller.animating }

    TestCase {
        name: "ScrollTabBar"
        when: windowShown

        function makeBar(titles, props) {
            const p = Object.assign({ titles: titles, pages: root.pagesFor(titles.length) }, props || {})
            root.currentBar = createTemporaryObject(barComponent, root, p)
            return root.currentBar
        }

        function init() {
            root.created = []
            TestConsole.clear()
        }

        function test_initialIndex_data() {
            return [
                { tag: "past the last tab", titles: ["a", "b", "c"], initial: 5, expected: 0 },
                { tag: "absent", titles: ["a", "b", "c"], initial: undefined, expected: 0 },
                { tag: "the third", titles: ["a", "b", "c"], initial: 2, expected: 2 },
            ]
        }

        function test_initialIndex(data) {
            const bar = makeBar(data.titles, data.initial === undefined ? {} : { initialIndex: data.initial })
            compare(bar.currentIndex, data.expected)
            tryVerify(() => settled(bar))
            compare(bar.controller.index, data.expected)
            compare(bar.pageView.contentX, data.expected * bar.pageView.width)
            verify(bar.pageAt(data.expected) !== null, "the current page is made")
            compare(root.created.length, 1)
        }

        // The strip scrolls only as far as the current pill needs, at the start and on each change.
        function test_stripBringsTheCurrentTabIntoView() {
            const titles = []
            for (let i = 0; i < 40; ++i)
                titles.push("category " + i)
            const bar = makeBar(titles, { initialIndex: 3, showNextButton: true })
            tryVerify(() => settled(bar))
            const strip = bar.tabStrip
            compare(strip.contentX, strip.originX, "the fourth pill is in view without scrolling")
            mouseClick(bar.nextButton)
            tryVerify(() => settled(bar))
            compare(strip.contentX, strip.originX)
            for (let i = 0; i < 20; ++i)
                mouseClick(bar.nextButton)
            compare(bar.currentIndex, 24)
            tryVerify(() => {
                const pill = bar.tabAt(24)
                if (!pill)
                    return false
                const p = pill.mapToItem(strip, 0, 0)
                return p.x >= 0 && p.x + pill.width <= strip.width + 0.5 && Math.abs(p.x + pill.width - strip.width) < 1
            }, 3000, "the pill ends at the strip's right edge")
        }

        // The pages start on the first tab and glide to the third.
        function test_slideFromTheFirstTab() {
            const bar = makeBar(["a", "b", "c"], { initialIndex: 2 })
            verify(bar.controller.animating, "sliding")
            verify(bar.pageView.contentX < bar.pageView.width, "still near the first page")
            const seen = []
            bar.pageView.contentXChanged.connect(() => seen.push(bar.pageView.contentX / bar.pageView.width))
            tryVerify(() => settled(bar))
            compare(bar.pageView.contentX, 2 * bar.pageView.width)
            verify(seen.some((p) => p > 0.2 && p < 1.8), "passed between the pages: " + seen)
            compare(bar.tabAt(2).fillColor, AppTheme.primary)
        }

        function test_buttonsAtTheEnds_data() {
            return [
                { tag: "previous on the first", initial: 0, button: "prevButton", expected: 0 },
                { tag: "next on the last", initial: 2, button: "nextButton", expected: 2 },
                { tag: "previous in the middle", initial: 1, button: "prevButton", expected: 0 },
                { tag: "next in the middle", initial: 1, button: "nextButton", expected: 2 },
            ]
        }

        function test_buttonsAtTheEnds(data) {
            const bar = makeBar(["a", "b", "c"], { initialIndex: data.initial, showPrevButton: true,
                                                   showNextButton: true })
            tryVerify(() => settled(bar))
            const button = bar[data.button]
            verify(button.visible)
            mouseClick(button)
            compare(bar.currentIndex, data.expected)
            tryVerify(() => settled(bar))
            compare(bar.pageView.contentX, data.expected * bar.pageView.width)
        }

        function test_equalTitlesFillOnlyTheCurrentTab() {
            const bar = makeBar(["same", "same", "other"], { initialIndex: 1 })
            tryVerify(() => settled(bar))
            compare(bar.tabAt(1).fillColor, AppTheme.primary)
            compare(bar.tabAt(0).fillColor, AppTheme.cardColor)
            compare(bar.tabAt(2).fillColor, AppTheme.cardColor)
            mouseMove(bar.tabAt(0), 5, 5)
            tryCompare(bar, "hoveredIndex", 0)
            verify(bar.tabAt(0).hovered && !bar.tabAt(1).hovered)
            mouseMove(root, 400, 580)
            tryCompare(bar, "hoveredIndex", -1)
        }

        function test_shorterTitlesWhileBeyondTheirEnd() {
            const bar = makeBar(["a", "b", "c", "d", "e"], { initialIndex: 4 })
            tryVerify(() => settled(bar))
            bar.pages = root.pagesFor(2)
            bar.titles = ["x", "y"]
            tryCompare(root.created, "length", 2)
            compare(bar.currentIndex, 0)
            compare(bar.controller.length, 2)
            tryVerify(() => settled(bar))
            compare(bar.pageView.contentX, 0)
            compare(bar.tabAt(0).fillColor, AppTheme.primary)
        }

        // Identity, not content: an equal list that is a new object makes a new controller that
        // slides from the first tab again; the same list object does nothing.
        function test_newEqualTitlesListReplaysTheSlide() {
            const bar = makeBar(["a", "b", "c"], { initialIndex: 2 })
            tryVerify(() => settled(bar))
            const first = bar.controller
            const titles = bar.titles
            bar.titles = titles
            wait(50)
            compare(root.created.length, 1, "same list object")
            bar.titles = titles.slice()
            tryCompare(root.created, "length", 2)
            verify(root.created[1] !== first)
            verify(bar.controller === root.created[1])
            verify(bar.controller.animating, "slides again")
            verify(bar.pageView.contentX < bar.pageView.width)
            tryVerify(() => settled(bar))
            compare(bar.currentIndex, 2)
            compare(bar.pageView.contentX, 2 * bar.pageView.width)
        }

        function chipAt(popover, i) {
            return popover && root.currentBar ? root.currentBar.moreChips.chips.itemAt(i).chip : null
        }

        function test_chipTapSelectsAndCloses() {
            const bar = makeBar(["one", "two", "three", "four"], { showMoreButton: true })
            tryVerify(() => settled(bar))
            mouseClick(bar.moreButton)
            const p = bar.morePopover
            verify(p !== null)
            tryCompare(p, "placed", true)
            verify(TestConsole.contains("打开菜单更多窗口"))
            compare(p.borderWidth, 0)
            compare(p.backgroundColor, AppTheme.cardColor)
            const chip = chipAt(p, 2)
            compare(chipAt(p, 0).fillColor, AppTheme.primary)
            compare(chip.fillColor, AppTheme.buttonPrimary)
            mouseClick(chip)
            compare(bar.currentIndex, 2)
            tryVerify(() => p.visible !== true)
            verify(TestConsole.contains("关闭菜单更多窗口"))
            compare(bar.morePopover, null)
            tryVerify(() => settled(bar))
            compare(bar.pageView.contentX, 2 * bar.pageView.width)
        }

        // The chips' box stays within 0.7 x 0.5 of the window and scrolls.
        function test_manyChipsStayInTheirBox() {
            const titles = []
            for (let i = 0; i < 80; ++i)
                titles.push("category " + i)
            const bar = makeBar(titles, { showMoreButton: true })
            mouseClick(bar.moreButton)
            const p = bar.morePopover
            tryCompare(p, "placed", true)
            const box = bar.moreChips
            verify(box.width <= 0.7 * root.Window.window.width)
            verify(box.height <= 0.5 * root.Window.window.height)
            verify(box.contentHeight > box.height, "scrolls")
            keyClick(Qt.Key_Escape)
            tryVerify(() => p.visible !== true)
            verify(TestConsole.contains("关闭菜单更多窗口"))
        }

        // Pages given as items are shown in place; Components are made when first shown, then kept.
        function test_itemAndComponentPages() {
            const a = pageComponent.createObject(root, { name: "item page" })
            const bar = makeBar(["a", "b"], { pages: [a, pageComponent] })
            tryVerify(() => settled(bar))
            verify(bar.pageAt(0) === a)
            compare(a.width, bar.pageView.width)
            compare(bar.pageAt(1), null, "not shown yet")
            bar.controller.animateTo(1)
            tryVerify(() => settled(bar))
            verify(bar.pageAt(1) !== null)
            const made = bar.pageAt(1)
            bar.controller.animateTo(0)
            tryVerify(() => settled(bar))
            verify(bar.pageAt(1) === made, "kept")
            bar.destroy()
            a.destroy()
        }

        function test_allFlagsOff() {
            const bar = makeBar(["a", "b"])
            verify(!bar.prevButton.visible)
            verify(!bar.nextButton.visible)
            verify(!bar.moreButton.visible)
            verify(bar.tabStrip.visible && bar.pageView.visible)
            compare(bar.tabStrip.width, bar.width - 32 - 10)
        }

        function test_swipeChangesThePage() {
            const bar = makeBar(["a", "b", "c"])
            tryVerify(() => settled(bar))
            mousePress(bar.pageView, 600, 200)
            for (let i = 1; i <= 10; ++i) {
                wait(16)
                mouseMove(bar.pageView, 600 - 40 * i, 200, -1, Qt.LeftButton)
            }
            verify(bar.pageView.contentX > 100, "the pages follow the finger")
            mouseRelease(bar.pageView, 200, 200, Qt.LeftButton)
            tryCompare(bar, "currentIndex", 1)
            tryVerify(() => settled(bar))
            compare(bar.pageView.contentX, bar.pageView.width)
        }

        // Every control by arrows and Select: previous, the pills, next, more, and the chips.
        function test_keyboardReachesEveryControl() {
            const bar = makeBar(["a", "b", "c"], { showPrevButton: true, showNextButton: true,
                                                   showMoreButton: true })
            tryVerify(() => settled(bar))
            bar.prevButton.forceActiveFocus()
            keyClick(Qt.Key_Right)
            verify(bar.tabAt(0).activeFocus)
            keyClick(Qt.Key_Right)
            verify(bar.tabAt(1).activeFocus)
            keyClick(Qt.Key_Select)
            compare(bar.currentIndex, 1)
            keyClick(Qt.Key_Right)
            verify(bar.tabAt(2).activeFocus, "on " + root.Window.activeFocusItem)
            keyClick(Qt.Key_Right)
            verify(bar.nextButton.activeFocus, "on " + root.Window.activeFocusItem)
            keyClick(Qt.Key_Return)
            compare(bar.currentIndex, 2)
            keyClick(Qt.Key_Right)
            verify(bar.moreButton.activeFocus)
            keyClick(Qt.Key_Select)
            const p = bar.morePopover
            tryCompare(p, "placed", true)
            tryVerify(() => chipAt(p, 2).activeFocus, 1000, "focus starts on the current chip")
            keyClick(Qt.Key_Left)
            verify(chipAt(p, 1).activeFocus)
            keyClick(Qt.Key_Left)
            verify(chipAt(p, 0).activeFocus)
            keyClick(Qt.Key_Select)
            compare(bar.currentIndex, 0)
            tryVerify(() => p.visible !== true)
            tryVerify(() => bar.moreButton.activeFocus, 1000, "focus back on the more button")
            keyClick(Qt.Key_Left)
            verify(bar.nextButton.activeFocus)
            keyClick(Qt.Key_Left)
            keyClick(Qt.Key_Left)
            keyClick(Qt.Key_Left)
            keyClick(Qt.Key_Left)
            verify(bar.prevButton.activeFocus)
        }
    }
}
