import QtQuick
import QtQuick.Window
import Tavolen.Ui
import "Icons.js" as Icons

// A banner of slides on a PathView: the current slide fills `slideWidthFactor` of the width with
// its neighbours peeking at `neighbourScale`, a new slide every `interval` ms, each move taking
// `transitionDuration` ms. Under the slides a strip holds the previous arrow, one dot per slide
// and the next arrow.
//
// Interface (kept stable; the overview and trend banners build on it):
// - `model`: a count, a JS array / QVariantList or an item model, as for any view;
// - `slide`: the Component drawn inside each slide (the carousel wraps it in a focusable button).
//   Its root may declare `property int index` and `property var modelData`; the carousel sets them
//   to the slide's position and its entry (the array element, or the delegate's `model` object for
//   an item model);
// - `currentIndex` (read and write), `count`;
// - `activated(int index)`: a slide was tapped or Select / Enter was pressed on it;
// - `next()`, `previous()`, `slideItem(index)` (the made slide button at that position or null; its `slideContent` is the face).
//
// Keys: on the focused slide Left and Right move to the previous or next slide, Select / Enter /
// Space opens it; Down reaches the arrows of the strip. Only the current slide takes focus. The
// automatic advance waits while focus is inside the carousel.
// The height is min(width × slideWidthFactor × 0.56, screen height × 0.6); without slides the
// carousel takes no space.
FocusScope {
    id: carousel
    objectName: "carousel"

    property var model: null
    property Component slide: null
    property alias currentIndex: view.currentIndex
    readonly property int count: view.count
    property int interval: 6000
    property int transitionDuration: 300
    property real slideWidthFactor: 0.85
    property real neighbourScale: 0.94
    property bool autoAdvance: true
    property real slideRadius: 10
    // The screen height the height rule reads; the screen's by default.
    property real screenHeight: Screen.height
    readonly property real slideWidth: width * slideWidthFactor
    readonly property real stripHeight: 36
    readonly property alias pathView: view
    readonly property alias previousArrow: prevArrow
    readonly property alias nextArrow: nextArrowButton
    readonly property alias dots: dotRepeater
    readonly property alias advanceTimer: advance

    signal activated(int index)

    function next() {
        if (view.count > 1)
            view.incrementCurrentIndex()
        advance.restart()
    }
    function previous() {
        if (view.count > 1)
            view.decrementCurrentIndex()
        advance.restart()
    }
    function slideItem(index) {
        for (let i = 0; i < view.children.length; ++i) {
            const c = view.children[i]
            if (c.slideIndex === index)
                return c
        }
        return null
    }

    visible: count > 0
    implicitHeight: count > 0 ? Math.min(width * slideWidthFactor * 0.56, screenHeight * 0.6) : 0
    height: implicitHeight
    clip: true

    Timer {
        id: advance
        interval: carousel.interval
        repeat: true
        // Held while focus is inside: a keyboard user's slide does not move away under them.
        running: carousel.autoAdvance && carousel.visible && view.count > 1 && !view.moving && !carousel.activeFocus
        onTriggered: view.incrementCurrentIndex()
    }

    PathView {
        id: view
        objectName: "carouselPathView"
        width: carousel.width
        height: Math.max(0, carousel.height - carousel.stripHeight)
        model: carousel.model
        focus: true
        pathItemCount: Math.min(view.count, 3)
        preferredHighlightBegin: 0.5
        preferredHighlightEnd: 0.5
        highlightRangeMode: PathView.StrictlyEnforceRange
        highlightMoveDuration: carousel.transitionDuration
        snapMode: PathView.SnapOneItem
        interactive: view.count > 1
        Keys.onLeftPressed: (event) => { if (view.count > 1) { carousel.previous(); event.accepted = true } else event.accepted = false }
        Keys.onRightPressed: (event) => { if (view.count > 1) { carousel.next(); event.accepted = true } else event.accepted = false }

        readonly property real cx: width / 2
        readonly property real cy: height / 2
        readonly property real sw: carousel.slideWidth
        path: Path {
            startX: view.cx - 1.5 * view.sw
            startY: view.cy
            PathAttribute { name: "itemScale"; value: carousel.neighbourScale }
            PathLine { x: view.cx - view.sw; y: view.cy }
            PathAttribute { name: "itemScale"; value: carousel.neighbourScale }
            PathLine { x: view.cx; y: view.cy }
            PathAttribute { name: "itemScale"; value: 1 }
            PathLine { x: view.cx + view.sw; y: view.cy }
            PathAttribute { name: "itemScale"; value: carousel.neighbourScale }
            PathLine { x: view.cx + 1.5 * view.sw; y: view.cy }
            PathAttribute { name: "itemScale"; value: carousel.neighbourScale }
        }

        delegate: FocusButton {
            id: slideButton
            objectName: "carouselSlide"
            readonly property int slideIndex: index
            // An item model's delegate reads its roles from `model`; an array's entry is `modelData`.
            readonly property var slideData: carousel.model && typeof carousel.model === "object"
                                             && carousel.model.rowCount !== undefined ? model : modelData
            readonly property bool current: PathView.isCurrentItem
            readonly property alias slideContent: loader.item
            width: view.sw
            height: view.height
            scale: PathView.itemScale !== undefined ? PathView.itemScale : 1
            z: current ? 1 : 0
            margin: 6
            radius: carousel.slideRadius
            focus: current
            activeFocusOnTab: current
            tapAction: function () {
                if (slideButton.current)
                    carousel.activated(slideButton.slideIndex)
                else
                    view.currentIndex = slideButton.slideIndex
            }
            Loader {
                id: loader
                anchors.fill: parent
                sourceComponent: carousel.slide
                onLoaded: {
                    if ("index" in item)
                        item.index = Qt.binding(function () { return slideButton.slideIndex })
                    if ("modelData" in item)
                        item.modelData = Qt.binding(function () { return slideButton.slideData })
                }
            }
        }
    }

    // The strip: previous arrow, the dots, next arrow, centred under the slides.
    Row {
        id: strip
        objectName: "carouselStrip"
        anchors.horizontalCenter: parent.horizontalCenter
        y: view.height + (carousel.stripHeight - height) / 2
        spacing: 10
        visible: view.count > 1
        IconButton {
            id: prevArrow
            objectName: "carouselPrevious"
            anchors.verticalCenter: parent.verticalCenter
            radius: 16
            iconPath: Icons.chevronLeft
            iconStrokeWidth: 1.5
            accessibleName: qsTr("carousel_previous")
            tapAction: carousel.previous
        }
        Row {
            anchors.verticalCenter: parent.verticalCenter
            spacing: 6
            Repeater {
                id: dotRepeater
                model: view.count
                delegate: Rectangle {
                    required property int index
                    readonly property bool current: index === view.currentIndex
                    objectName: "carouselDot"
                    anchors.verticalCenter: parent.verticalCenter
                    width: current ? 18 : 8
                    height: 8
                    radius: 4
                    color: current ? AppTheme.primary : AppTheme.hintColor
                    opacity: current ? 1 : 0.6
                    Behavior on width { NumberAnimation { duration: carousel.transitionDuration } }
                    MouseArea {
                        anchors.fill: parent
                        anchors.margins: -4
                        cursorShape: Qt.PointingHandCursor
                        onClicked: { view.currentIndex = parent.index; advance.restart() }
                    }
                }
            }
        }
        IconButton {
            id: nextArrowButton
            objectName: "carouselNext"
            anchors.verticalCenter: parent.verticalCenter
            radius: 16
            iconPath: Icons.chevronRight
            iconStrokeWidth: 1.5
            accessibleName: qsTr("carousel_next")
            tapAction: carousel.next
        }
    }
}
