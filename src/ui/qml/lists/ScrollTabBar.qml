import QtQuick
import Tavolen.Ui
import "Icons.js" as Icons

// The shared tab strip: a scrolling row of pill tabs above a paged area with one page per title.
// Optional previous, next and "more" buttons; "more" lists every title as chips in a popover.
// `pages` holds Components (loaded when first shown, then kept; a page with a `tabIndex` property
// gets its position) or Items (reparented).
// A new titles list (a different list object, even with equal texts) makes a new controller, which
// slides from the first tab to the current one; `controllerCreated` hands it to the caller.
Item {
    id: bar

    property var titles: []
    property var pages: []
    property int initialIndex: 0
    property bool showPrevButton: false
    property bool showNextButton: false
    property bool showMoreButton: false
    // A PopoverHost; the window's showPopover when unset.
    property var popoverHost: null

    // The tab controller: length, index, offset (the animated position in tabs), animating,
    // animateTo(i). Replaced, never reset, when the titles list is replaced.
    property QtObject controller: null
    // The selected tab as the controller last reported it.
    property int currentIndex: 0
    // The tab under the pointer, -1 when none.
    property int hoveredIndex: -1
    readonly property alias prevButton: prev
    readonly property alias nextButton: next
    readonly property alias moreButton: more
    readonly property alias tabStrip: strip
    readonly property alias pageView: pageView
    readonly property var morePopover: internal.popover
    // The chips' scrolling box while the popover is open (chips: their Repeater).
    readonly property var moreChips: internal.popover ? internal.chipsView : null

    signal controllerCreated(QtObject controller)

    // The pill of tab `i` (the button), when the strip has made it.
    function tabAt(i) {
        const cell = strip.itemAtIndex(i)
        return cell ? cell.pill : null
    }
    // The page item of tab `i` (a loaded Component's item or the given Item).
    function pageAt(i) {
        const holder = pageRepeater.itemAt(i)
        return holder ? holder.page : null
    }

    function goPrevious() {
        if (controller && controller.index > 0)
            controller.animateTo(controller.index - 1)
    }
    function goNext() {
        if (controller && controller.index < titles.length - 1)
            controller.animateTo(controller.index + 1)
    }

    function openMore() {
        const options = {
            radius: 8,
            backgroundColor: AppTheme.cardColor,
            borderWidth: 0,
            innerSpacing: 16,
            margin: 10,
            barrierColor: null,
            accessibleName: qsTr("more"),
            onOpen: () => console.debug("打开菜单更多窗口"),
            onClose: () => {
                internal.popover = null
                console.debug("关闭菜单更多窗口")
                // The closing panel leaves focus on the window itself: back to the button that
                // opened it (later: the popup hands focus on after this callback).
                Qt.callLater(() => {
                    const w = bar.Window
                    if (w.window && more.visible && (!w.activeFocusItem || w.activeFocusItem === w.contentItem))
                        more.forceActiveFocus()
                })
            }
        }
        const host = bar.popoverHost
        let popover = null
        if (host && typeof host.open === "function")
            popover = host.open(more, chipsComponent, options)
        else if (bar.Window.window && typeof bar.Window.window.showPopover === "function")
            popover = bar.Window.window.showPopover(more, chipsComponent, options)
        internal.popover = popover
    }


    function createController() {
        if (controller) {
            const old = controller
            controller = null
            old.dispose()
        }
        const c = controllerComponent.createObject(bar, { length: pages.length })
        controller = c
        pageView.follow()
        c.animateTo(currentIndex)
        bar.controllerCreated(c)
    }

    // Runs once the titles assignment (and a pages assignment next to it) has landed.
    function titlesReplaced() {
        if (!internal.started || titles === internal.seenTitles)
            return
        internal.seenTitles = titles
        if (currentIndex < 0 || currentIndex > pages.length - 1)
            currentIndex = 0
        createController()
    }

    implicitHeight: header.height + 200

    onTitlesChanged: Qt.callLater(bar.titlesReplaced)

    Component.onCompleted: {
        currentIndex = initialIndex > pages.length - 1 || initialIndex < 0 ? 0 : initialIndex
        internal.seenTitles = titles
        internal.started = true
        createController()
    }
    Component.onDestruction: {
        if (internal.popover)
            internal.popover.close()
        if (controller)
            controller.dispose()
    }

    QtObject {
        id: internal
        property bool started: false
        property var seenTitles: null
        property var popover: null
        property var chipsView: null
    }

    Connections {
        target: bar.controller
        function onIndexChanged() { bar.currentIndex = bar.controller.index }
        function onOffsetChanged() { pageView.follow() }
    }

    onCurrentIndexChanged: strip.reveal(currentIndex)

    // An arrow pressed while the pages slide is measured where they come to rest: the slide ends
    // at once and the arrow goes on to the window's navigator (otherwise the page sliding in still
    // lies outside the view, and Down from a tab would leave the page for whatever else is below).
    Keys.onPressed: (event) => {
        const arrow = event.key === Qt.Key_Left || event.key === Qt.Key_Right
                      || event.key === Qt.Key_Up || event.key === Qt.Key_Down
        if (arrow && bar.controller && bar.controller.animating) {
            bar.controller.slide.complete()
            pageView.follow()
        }
        event.accepted = false
    }

    Component {
        id: controllerComponent
        QtObject {
            id: ctl
            property int length: 0
            property int index: 0
            property int previousIndex: 0
            property real offset: 0
            readonly property bool animating: slide.running
            property NumberAnimation slide: NumberAnimation {
                target: ctl
                property: "offset"
                duration: 300
                // The CSS "ease" curve.
                easing.type: Easing.Bezier
                easing.bezierCurve: [0.25, 0.1, 0.25, 1, 1, 1]
            }
            function animateTo(i) {
                if (i < 0 || i >= length)
                    return
                slide.stop()
                if (i !== index) {
                    previousIndex = index
                    index = i
                }
                if (offset === i)
                    return
                slide.from = offset
                slide.to = i
                slide.start()
            }
            // Settles where a swipe left the pages, without animating.
            function jumpTo(i) {
                slide.stop()
                if (i !== index) {
                    previousIndex = index
                    index = i
                }
                offset = i
            }
            function dispose() {
                slide.stop()
                destroy()
            }
        }
    }

    Row {
        id: header
        x: 16
        width: bar.width - 32
        height: Math.max(30, prev.implicitHeight, more.implicitHeight)
        spacing: 0

        FocusButton {
            id: prev
            objectName: "prevTabButton"
            visible: bar.showPrevButton
            anchors.verticalCenter: parent.verticalCenter
            radius: 14
            accessibleName: qsTr("previous_tab")
            tapAction: bar.goPrevious
            PathIcon { width: 28; height: 28; path: Icons.chevronLeft; strokeWidth: 1.5; color: AppTheme.iconColor }
        }
        Item { visible: bar.showPrevButton; width: 10; height: 1 }

        ListView {
            id: strip
            objectName: "tabStrip"
            width: header.width - 10 - (bar.showPrevButton ? prev.width + 10 : 0)
                   - (bar.showNextButton ? next.width + 10 : 0) - (bar.showMoreButton ? more.width + 10 : 0)
            height: 34
            anchors.verticalCenter: parent.verticalCenter
            orientation: ListView.Horizontal
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            model: bar.titles
            // No current item of its own: the list would hand it focus away from the pill.
            highlightFollowsCurrentItem: false
            // Arrows move focus between the pills (spatial navigation), not the list's own index.
            keyNavigationEnabled: false
            cacheBuffer: 2000

            // Brings tab `i` fully into view (gliding), as little as needed.
            function reveal(i) {
                if (i < 0 || i >= count)
                    return
                let cell = itemAtIndex(i)
                if (!cell) {
                    forceLayout()
                    cell = itemAtIndex(i)
                }
                if (!cell) {
                    // Not made yet (far along a long strip): jump, then it exists.
                    stripScroll.stop()
                    positionViewAtIndex(i, ListView.Contain)
                    return
                }
                const from = stripScroll.running ? stripScroll.to : contentX
                const left = cell.x
                const right = cell.x + cell.width - 8 // without the space after the pill
                let to = from
                if (left < from)
                    to = left
                else if (right > from + width)
                    to = right - width
                to = Math.max(originX, Math.min(originX + Math.max(0, contentWidth - width), to))
                stripScroll.stop()
                if (Math.abs(to - contentX) < 0.5)
                    return
                stripScroll.from = contentX
                stripScroll.to = to
                stripScroll.start()
            }

            NumberAnimation {
                id: stripScroll
                target: strip
                property: "contentX"
                duration: 300
                easing.type: Easing.Bezier
                easing.bezierCurve: [0.25, 0.1, 0.25, 1, 1, 1]
            }

            delegate: Item {
                id: cell
                required property int index
                required property var modelData
                readonly property alias pill: pill
                width: pill.width + 8
                height: strip.height

                FocusButton {
                    id: pill
                    objectName: "tab" + cell.index
                    readonly property bool selected: cell.index === bar.currentIndex
                    readonly property alias fillColor: pillBox.color
                    anchors.verticalCenter: parent.verticalCenter
                    radius: 20
                    accessibleName: String(cell.modelData)
                    tapAction: () => {
                        if (!bar.controller)
                            return
                        bar.controller.animateTo(cell.index)
                        pageView.follow()
                    }
                    onHoveredChanged: {
                        if (hovered)
                            bar.hoveredIndex = cell.index
                        else if (bar.hoveredIndex === cell.index)
                            bar.hoveredIndex = -1
                    }

                    RoundedBox {
                        id: pillBox
                        height: 30
                        radius: 20
                        horizontalPadding: 14
                        color: pill.selected ? AppTheme.primary : AppTheme.cardColor
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: String(cell.modelData)
                            textFormat: Text.PlainText
                            color: pill.selected ? "white" : AppTheme.bodyColor
                            font.pixelSize: AppTheme.bodyMedium
                        }
                    }
                }
            }
        }

        Item { width: 10; height: 1 }

        Item { visible: bar.showNextButton; width: 10; height: 1 }
        FocusButton {
            id: next
            objectName: "nextTabButton"
            visible: bar.showNextButton
            anchors.verticalCenter: parent.verticalCenter
            radius: 14
            accessibleName: qsTr("next_tab")
            tapAction: bar.goNext
            PathIcon { width: 28; height: 28; path: Icons.chevronRight; strokeWidth: 1.5; color: AppTheme.iconColor }
        }

        Item { visible: bar.showMoreButton; width: 10; height: 1 }
        FocusButton {
            id: more
            objectName: "moreTabsButton"
            visible: bar.showMoreButton
            anchors.verticalCenter: parent.verticalCenter
            radius: 14
            accessibleName: qsTr("more")
            tapAction: bar.openMore
            Item {
                width: 28
                height: 28
                PathIcon { anchors.centerIn: parent; width: 20; height: 20; path: Icons.menuFourLines; color: AppTheme.iconColor }
            }
        }
    }

    // The pages side by side; the controller's offset places them, a swipe moves them.
    Flickable {
        id: pageView
        objectName: "tabPages"
        anchors.top: header.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        clip: true
        contentWidth: bar.pages.length * width
        contentHeight: height
        flickableDirection: Flickable.HorizontalFlick
        boundsBehavior: Flickable.StopAtBounds
        // Whole pages, placed by the controller alone: focus moving into a page never scrolls it.
        readonly property bool paged: true
        // The page under the left edge, fractional while moving.
        readonly property real position: width > 0 ? contentX / width : 0

        function follow() {
            if (!bar.controller || dragging || width <= 0)
                return
            contentX = bar.controller.offset * width
        }
        function settle(velocity) {
            if (!bar.controller || width <= 0)
                return
            const last = Math.max(0, bar.controller.length - 1)
            let target = Math.round(position)
            if (Math.abs(velocity) > 300)
                target = velocity > 0 ? Math.ceil(position) : Math.floor(position)
            target = Math.max(0, Math.min(last, target))
            bar.controller.slide.stop()
            bar.controller.offset = position
            bar.controller.animateTo(target)
        }

        onWidthChanged: follow()
        onDraggingChanged: {
            if (dragging) {
                if (bar.controller)
                    bar.controller.slide.stop()
                return
            }
            const velocity = horizontalVelocity
            cancelFlick()
            settle(velocity)
        }
        // A wheel or a flick that ended between two pages.
        onMovementEnded: {
            if (bar.controller && !bar.controller.animating && Math.abs(position - Math.round(position)) > 0.001)
                settle(0)
        }

        // Placed by index, not by a Row: a Row would close the gap of a page that hides.
        Item {
            id: pageRow
            width: pageView.contentWidth
            height: pageView.height
            Repeater {
                id: pageRepeater
                model: bar.pages.length
                delegate: Item {
                    id: holder
                    required property int index
                    readonly property var source: bar.pages[index]
                    readonly property bool isComponent: !!source && typeof source.createObject === "function"
                    readonly property var page: isComponent ? loader.item : source
                    property bool wanted: false
                    x: index * pageView.width
                    width: pageView.width
                    height: pageView.height
                    // Only a page that lies in the view shows: the pages beside it hold no
                    // control the arrows could reach, and draw nothing.
                    visible: Math.abs(index - pageView.position) < 1
                    // Made when first shown (current, or under the view while swiping), then kept.
                    readonly property bool shown: index === bar.currentIndex
                                                  || (pageView.dragging && Math.abs(index - pageView.position) < 1)
                    onShownChanged: if (shown) wanted = true
                    Component.onCompleted: {
                        if (shown)
                            wanted = true
                        if (!isComponent && source) {
                            source.parent = holder
                            source.anchors.fill = holder
                        }
                    }
                    Loader {
                        id: loader
                        anchors.fill: parent
                        active: holder.isComponent && holder.wanted
                        sourceComponent: holder.isComponent ? holder.source : null
                        // A page that wants its place in the bar declares `tabIndex`.
                        onLoaded: if (item && item.tabIndex !== undefined) item.tabIndex = holder.index
                    }
                }
            }
        }
    }

    Component {
        id: chipsComponent
        Flickable {
            id: chipsView
            property var popover
            readonly property real maxWidth: 0.7 * (bar.Window.window ? bar.Window.window.width : bar.width)
            readonly property real maxHeight: 0.5 * (bar.Window.window ? bar.Window.window.height : bar.height)
            readonly property alias chips: chipRepeater
            function naturalWidth() {
                let w = 0
                for (let i = 0; i < chipRepeater.count; ++i) {
                    const c = chipRepeater.itemAt(i)
                    if (c)
                        w += c.implicitWidth + (i > 0 ? flow.spacing : 0)
                }
                return w
            }
            implicitWidth: flow.width
            implicitHeight: Math.min(maxHeight, contentHeight)
            width: implicitWidth
            height: implicitHeight
            contentWidth: flow.width
            // Lines are 6 apart: 4 of the flow's spacing and 2 under each chip, none under the last.
            contentHeight: Math.max(0, flow.height - 2)
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            flickableDirection: Flickable.VerticalFlick

            Flow {
                id: flow
                spacing: 4
                width: Math.min(chipsView.maxWidth, Math.max(1, chipsView.naturalWidth()))
                Repeater {
                    id: chipRepeater
                    model: bar.titles
                    delegate: Item {
                        id: chipCell
                        required property int index
                        required property var modelData
                        readonly property alias chip: chip
                        implicitWidth: chip.implicitWidth
                        width: chip.implicitWidth
                        height: chip.implicitHeight + 2
                        FocusButton {
                            id: chip
                            objectName: "moreChip" + chipCell.index
                            readonly property bool selected: chipCell.index === bar.currentIndex
                            readonly property alias fillColor: chipBox.color
                            radius: 15
                            accessibleName: String(chipCell.modelData)
                            tapAction: () => {
                                if (bar.controller)
                                    bar.controller.animateTo(chipCell.index)
                                if (chipsView.popover)
                                    chipsView.popover.close()
                            }
                            RoundedBox {
                                id: chipBox
                                radius: 15
                                horizontalPadding: 10
                                verticalPadding: 3
                                color: chip.selected ? AppTheme.primary : AppTheme.buttonPrimary
                                Text {
                                    text: String(chipCell.modelData)
                                    textFormat: Text.PlainText
                                    color: chip.selected ? "white" : AppTheme.bodyColor
                                    font.pixelSize: AppTheme.bodyMedium
                                }
                            }
                        }
                    }
                }
            }

            // Focus starts on the selected tab's chip.
            Component.onCompleted: internal.chipsView = chipsView
            Component.onDestruction: if (internal.chipsView === chipsView) internal.chipsView = null
            Timer {
                running: true
                interval: 0
                onTriggered: {
                    const cell = chipRepeater.itemAt(bar.currentIndex) || chipRepeater.itemAt(0)
                    if (cell)
                        cell.chip.forceActiveFocus()
                }
            }
        }
    }
}
