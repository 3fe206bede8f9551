import QtQuick
import QtTest
import Tavolen.Ui

// Sections, grids, the refresh list and the poster card, driven by code and by the keyboard.
Item {
    id: root
    width: 900
    height: 700

    SpatialNavigator {
        id: navigator
        window: root.Window.window
        animated: false
    }

    component Cell: FocusButton {
        property int cellIndex
        RoundedBox { anchors.fill: parent; color: "grey" }
    }

    Component {
        id: gridComponent
        ResponsiveGridView {
            height: 300
            itemWidth: 150
            childAspectRatio: 1.5
            model: 120
            delegate: Cell {
                cellIndex: index
                width: GridView.view.cellContentWidth
                height: GridView.view.cellContentHeight
            }
        }
    }

    Component {
        id: sectionComponent
        HorizontalListSection {
            width: 600
            rowHeight: 60
            model: 20
            delegate: Cell { cellIndex: index; width: 100; height: 60 }
        }
    }

    Component {
        id: gridSectionComponent
        HorizontalGridSection {
            width: 600
            title: "grid"
            rows: 2
            itemHeight: 90
            childAspectRatio: 0.45
            model: 30
            delegate: Cell {
                cellIndex: index
                width: GridView.view.cellContentWidth
                height: GridView.view.cellContentHeight
            }
        }
    }

    Component {
        id: refreshComponent
        RefreshListView {
            width: 400
            height: 300
            property int loads: 0
            Repeater {
                model: 12
                Rectangle { width: 400; height: 50; color: index % 2 ? "#333" : "#444" }
            }
        }
    }

    // The same paged host as a list that scrolls itself.
    Component {
        id: pagedComponent
        PagedListView {
            width: 400
            height: 300
            model: 12
            delegate: Rectangle { width: 400; height: 50; color: index % 2 ? "#333" : "#444" }
        }
    }

    Component {
        id: bigPagedComponent
        PagedListView {
            width: 400
            height: 300
            spacing: 4
            model: 10000
            delegate: Cell { objectName: "row"; cellIndex: index; width: ListView.view.width; height: 46 }
        }
    }

    ListModel { id: rowModel }
    Component {
        id: modelPagedComponent
        PagedListView {
            width: 400
            height: 300
            model: rowModel
            delegate: Cell { objectName: "row"; cellIndex: index; width: ListView.view.width; height: 50 }
        }
    }

    Component {
        id: cardComponent
        VideoItemCard { width: 140; height: 240 }
    }

    Component {
        id: headerComponent
        SectionHeader {
            width: 400
            title: "Latest"
            trailing: [ Text { objectName: "trail"; text: "more" } ]
        }
    }

    TestCase {
        name: "Lists"
        when: windowShown

        function test_columns_data() {
            return [
                { tag: "250 / 150: raised to 3", width: 250, columns: 3 },
                { tag: "2000 / 150: lowered to 10", width: 2000, columns: 10 },
                { tag: "900 / 150: exactly 6", width: 900, columns: 6 },
                { tag: "901 / 150: 7", width: 901, columns: 7 }
            ]
        }
        function test_columns(data) {
            const grid = createTemporaryObject(gridComponent, root, { width: data.width })
            compare(grid.columns, data.columns)
            waitForRendering(grid)
            // The view really lays out that many cells in a row, 4 px apart.
            const first = grid.gridView.itemAtIndex(0)
            const last = grid.gridView.itemAtIndex(data.columns - 1)
            const next = grid.gridView.itemAtIndex(data.columns)
            verify(first && last && next)
            compare(last.y, first.y)
            verify(next.y > first.y)
            fuzzyCompare(last.x + last.width, data.width, 0.5)
            fuzzyCompare(grid.gridView.itemAtIndex(1).x - first.x - first.width, 4, 0.05)
        }

        function test_widthChangeKeepsDelegates() {
            const grid = createTemporaryObject(gridComponent, root, { width: 900 })
            waitForRendering(grid)
            const first = grid.gridView.itemAtIndex(0)
            const third = grid.gridView.itemAtIndex(2)
            grid.width = 600
            compare(grid.columns, 4)
            waitForRendering(grid)
            // The same delegates, laid out again.
            verify(grid.gridView.itemAtIndex(0) === first)
            verify(grid.gridView.itemAtIndex(2) === third)
            fuzzyCompare(first.width, (600 - 3 * 4) / 4, 0.05)
        }

        function test_arrowsStopAtTheEnds() {
            const section = createTemporaryObject(sectionComponent, root, { title: "Row" })
            const list = section.listView
            verify(section.arrows.visible)
            const maxX = list.contentWidth - list.width // 2000 - 600
            list.contentX = maxX - 100
            mouseClick(section.arrows.rightArrow)
            tryCompare(list, "contentX", maxX)
            mouseClick(section.arrows.rightArrow)
            wait(350)
            compare(list.contentX, maxX)
            mouseClick(section.arrows.leftArrow)
            tryCompare(list, "contentX", maxX - 300)
            list.contentX = 120
            mouseClick(section.arrows.leftArrow)
            tryCompare(list, "contentX", 0)
        }

        function test_noTitleNoHeader() {
            const section = createTemporaryObject(sectionComponent, root, { title: "" })
            compare(section.children[0].visible, false)
            compare(section.children[0].height, 0)
            // Focus still moves through the row and scrolls it.
            const list = section.listView
            list.itemAtIndex(0).forceActiveFocus()
            for (let i = 0; i < 7; ++i)
                keyClick(Qt.Key_Right)
            verify(list.itemAtIndex(7).activeFocus)
            verify(list.contentX > 0)
            const cell = list.itemAtIndex(7)
            verify(cell.x - list.contentX >= 0 && cell.x + cell.width - list.contentX <= list.width + 0.5)
        }

        function test_gridSectionHasTwoRows() {
            const section = createTemporaryObject(gridSectionComponent, root)
            waitForRendering(section)
            const grid = section.gridView
            const a = grid.itemAtIndex(0)
            const b = grid.itemAtIndex(1)
            const c = grid.itemAtIndex(2)
            compare(a.x, b.x)
            verify(b.y > a.y)
            verify(c.x > a.x)
            fuzzyCompare(a.height, 88, 0.05)
            fuzzyCompare(a.width, 88 / 0.45, 0.05)
            mouseClick(section.arrows.rightArrow)
            tryCompare(grid, "contentX", 300)
        }

        // Arrow keys walk a scrolling grid; the focused cell is always inside the view.
        function test_keyboardFocusInGrid() {
            const grid = createTemporaryObject(gridComponent, root, { width: 600 })
            waitForRendering(grid)
            const view = grid.gridView
            view.itemAtIndex(0).forceActiveFocus()
            for (let i = 0; i < 10; ++i) {
                keyClick(Qt.Key_Down)
                const cell = view.itemAtIndex((i + 1) * 4)
                verify(cell && cell.activeFocus, "row " + (i + 1))
                verify(cell.y - view.contentY >= -0.5 && cell.y + cell.height - view.contentY <= view.height + 0.5)
            }
            keyClick(Qt.Key_Right)
            verify(view.itemAtIndex(41).activeFocus)
            keyClick(Qt.Key_Up)
            verify(view.itemAtIndex(37).activeFocus)
        }

        // The scroll host around a content and the list that scrolls itself page alike.
        function hosts() {
            return [
                { tag: "refresh list", host: refreshComponent },
                { tag: "paged list", host: pagedComponent }
            ]
        }

        function test_noMoreLoadsNothing_data() { return hosts() }
        function test_noMoreLoadsNothing(data) {
            const list = createTemporaryObject(data.host, root, { noMore: true })
            let calls = 0
            list.onLoad = () => { calls += 1 }
            compare(list.loadMoreButton.visible, false)
            list.contentY = list.contentHeight - list.height
            compare(calls, 0)
            compare(list.footerText.visible, true)
            compare(list.footerText.text, "noMoreData") // no language loaded here: the key
        }

        function test_endOfListLoadsOnce_data() { return hosts() }
        function test_endOfListLoadsOnce(data) {
            const list = createTemporaryObject(data.host, root)
            let calls = 0
            let finish = null
            list.onLoad = () => { calls += 1; return new Promise((resolve) => { finish = resolve }) }
            verify(list.loadMoreButton.visible)
            list.contentY = list.contentHeight - list.height
            compare(calls, 1)
            verify(list.busy)
            list.contentY -= 10
            list.contentY += 10
            compare(calls, 1) // a second scroll while busy starts nothing
            finish()
            tryCompare(list, "busy", false)
        }

        function test_loadingShowsTheSpinner_data() { return hosts() }
        function test_loadingShowsTheSpinner(data) {
            const list = createTemporaryObject(data.host, root, { loading: true })
            compare(list.loadMoreButton.visible, false)
            compare(list.loadingIndicator.visible, true)
            compare(list.loadingIndicator.width, 60)
            list.loading = false
            compare(list.loadMoreButton.visible, true)
            compare(list.loadingIndicator.visible, false)
        }

        function test_failingLoadLeavesTheListUsable_data() {
            const out = []
            for (const h of hosts()) {
                out.push({ tag: h.tag + ", throws", host: h.host, fail: () => { throw new Error("offline") } })
                out.push({ tag: h.tag + ", rejects", host: h.host, fail: () => Promise.reject(new Error("offline")) })
            }
            return out
        }
        function test_failingLoadLeavesTheListUsable(data) {
            const list = createTemporaryObject(data.host, root)
            let calls = 0
            list.onLoad = () => { calls += 1; return data.fail() }
            list.loadMoreButton.forceActiveFocus()
            keyClick(Qt.Key_Return)
            compare(calls, 1)
            tryCompare(list, "busy", false)
            keyClick(Qt.Key_Return)
            compare(calls, 2)
            tryCompare(list, "busy", false)
        }

        function madeRows(list) {
            let n = 0
            const children = list.contentItem.children
            for (let i = 0; i < children.length; ++i)
                if (children[i].objectName === "row")
                    ++n
            return n
        }

        // Ten thousand rows make only those near the view; the arrows walk them, the focused row
        // always inside the view, and the rows made stay as few.
        function test_pagedListMakesOnlyWhatShows() {
            const list = createTemporaryObject(bigPagedComponent, root)
            waitForRendering(list)
            // 300 px shown and 500 px of cache below, 50 px a row.
            verify(madeRows(list) > 0 && madeRows(list) <= 20, madeRows(list))
            list.itemAtIndex(0).forceActiveFocus()
            let most = 0
            for (let i = 1; i <= 120; ++i) {
                keyClick(Qt.Key_Down)
                const row = list.itemAtIndex(i)
                verify(row && row.activeFocus, "row " + i)
                verify(row.y - list.contentY >= -0.5 && row.y + row.height - list.contentY <= list.height + 0.5, "row " + i)
                compare(list.currentIndex, i)
                most = Math.max(most, madeRows(list))
            }
            // The cache above and below the view, and no more.
            verify(most <= 30, most)
        }

        // Rows that come in above and below the focused one (a page sorted among the loaded
        // rows) leave it focused where it shows.
        function test_insertedRowsKeepTheFocusedRowInPlace() {
            rowModel.clear()
            for (let i = 0; i < 60; ++i)
                rowModel.append({ n: i })
            const list = createTemporaryObject(modelPagedComponent, root)
            waitForRendering(list)
            list.itemAtIndex(0).forceActiveFocus()
            for (let i = 0; i < 20; ++i)
                keyClick(Qt.Key_Down)
            const focused = list.itemAtIndex(20)
            verify(focused.activeFocus)
            const shownAt = focused.y - list.contentY
            rowModel.insert(25, { n: 1000 })
            rowModel.insert(2, { n: 1001 })
            rowModel.insert(0, { n: 1002 })
            rowModel.append({ n: 1003 })
            waitForRendering(list)
            verify(focused.activeFocus)
            compare(list.itemAtIndex(22), focused)
            compare(list.currentIndex, 22)
            fuzzyCompare(focused.y - list.contentY, shownAt, 0.5)
            keyClick(Qt.Key_Down)
            verify(list.itemAtIndex(23).activeFocus)
        }

        function test_cardBadges_data() {
            return [
                { tag: "rating 0 shows", item: { name: "Up", rating: "0", year: "2009", unplayedCount: 0 },
                  rating: true, unplayed: false, year: true },
                { tag: "no rating, 3 unplayed", item: { name: "Up", rating: "", year: "", unplayedCount: 3 },
                  rating: false, unplayed: true, year: false },
                { tag: "nothing set", item: { name: "Up" }, rating: false, unplayed: false, year: false }
            ]
        }
        function test_cardBadges(data) {
            const card = createTemporaryObject(cardComponent, root, { item: data.item })
            compare(card.ratingBadge.visible, data.rating)
            compare(card.unplayedBadge.visible, data.unplayed)
            compare(card.yearBadge.visible, data.year)
        }

        function test_cardTitleTakesTwoLines() {
            const shortCard = createTemporaryObject(cardComponent, root, { item: { name: "Up" } })
            const longCard = createTemporaryObject(cardComponent, root,
                                               { item: { name: "A title long enough to wrap over more than two lines of the card" } })
            compare(shortCard.titleText.lineCount, 2)
            compare(longCard.titleText.lineCount, 2)
            compare(shortCard.titleText.height, longCard.titleText.height)
            compare(longCard.titleText.truncated, true)
        }

        function test_cardLongPressSearches() {
            let opened = []
            const card = createTemporaryObject(cardComponent, root,
                                               { item: { name: "Arrival" }, openSearchPage: (t, k) => opened.push([t, k]) })
            mousePress(card, 20, 20)
            wait(Qt.styleHints.mousePressAndHoldInterval + 200)
            mouseRelease(card, 20, 20)
            compare(opened.length, 1)
            compare(opened[0][0], "vod")
            compare(opened[0][1], "Arrival")
        }

        function test_headerWithoutActions() {
            const header = createTemporaryObject(headerComponent, root)
            const title = findChild(header, "sectionTitle")
            const bar = findChild(header, "accentBar")
            const trail = findChild(header, "trail")
            verify(title.visible && title.width > 0)
            compare(bar.x, title.width + 10)
            const trailX = trail.mapToItem(header, 0, 0).x
            compare(trailX, 4 + bar.x + 4 + 10)
            verify(trailX + trail.width < header.width / 2)
        }
    }
}
