import QtQuick
import QtQuick.Controls
import Tavolen.Ui
import "Icons.js" as Icons

// The images of a folder, full screen on black, one per page: each fitted without cropping and
// zoomed and panned by wheel, pinch and drag; name and path at the top left, close at the top
// right, arrows at the sides, the position at the bottom left and the download at the bottom
// right. Opened above the pages as an overlay of `navigator` (the router), which closes it on
// Back; the close control goes back through it too.
Popup {
    id: viewer
    objectName: "imageViewer"

    // File entries (or maps) with name, path and playUrl; the playUrl is the image's address.
    property var images: []
    // The library's request headers, sent with every http image request.
    property var headers: ({})
    property int initialIndex: 0
    // The router's id of this overlay, and the router (both may be unset).
    property int overlayId: 0
    property QtObject navigator: null
    // The save dialog: anything with choose(proposedName, done(path)).
    property var saveChooser: defaultSaveChooser
    readonly property alias viewerState: pageState
    readonly property alias pager: pager
    // The controls' colour: the theme's icon colour would vanish on black in the light theme.
    readonly property color controlColor: Qt.rgba(1, 1, 1, 0.9)

    parent: Overlay.overlay
    x: 0
    y: 0
    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    modal: true
    dim: false
    focus: true
    padding: 0
    closePolicy: Popup.CloseOnEscape

    function goBack() {
        if (navigator && overlayId)
            navigator.goBack()
        else
            close()
    }
    function showPrevious() {
        if (pageState.hasPrevious)
            pager.slideTo(pageState.currentIndex - 1)
    }
    function showNext() {
        if (pageState.hasNext)
            pager.slideTo(pageState.currentIndex + 1)
    }

    background: Rectangle { color: "black" }

    ImageViewerPageState {
        id: pageState
        images: viewer.images
        headers: viewer.headers
        initialIndex: viewer.initialIndex
        onSaveRequested: (proposedName) => {
            viewer.saveChooser.choose(proposedName, function (path) { pageState.saveTo(path) })
        }
    }

    ImageSaveChooser {
        id: defaultSaveChooser
        folder: pageState.saveFolder
    }

    contentItem: Item {
        id: page
        Accessible.role: Accessible.Dialog
        Accessible.name: qsTr("image_viewer")

        ListView {
            id: pager
            objectName: "imagePager"
            anchors.fill: parent
            orientation: ListView.Horizontal
            snapMode: ListView.SnapOneItem
            boundsBehavior: Flickable.StopAtBounds
            highlightRangeMode: ListView.NoHighlightRange
            keyNavigationEnabled: false
            activeFocusOnTab: false
            // A zoomed picture takes the drag for its pan.
            property bool zoomedIn: false
            interactive: !zoomedIn
            model: pageState.count
            readonly property alias sliding: slide.running

            // The page in the middle of the view.
            function settle() {
                if (width <= 0)
                    return
                const index = indexAt(contentX + width / 2, height / 2)
                if (index >= 0)
                    pageState.currentIndex = index
            }
            function slideTo(index) {
                slide.stop()
                slide.from = contentX
                slide.to = originX + index * width
                slide.start()
            }
            // Puts the shown image in view at once; after the layout that a size or model change
            // brings.
            function showCurrent() {
                Qt.callLater(function () {
                    if (width <= 0 || slide.running || moving)
                        return
                    forceLayout()
                    positionViewAtIndex(pageState.currentIndex, ListView.Beginning)
                })
            }

            onMovementEnded: settle()
            onWidthChanged: showCurrent()
            onCountChanged: showCurrent()
            Component.onCompleted: showCurrent()

            NumberAnimation {
                id: slide
                target: pager
                property: "contentX"
                duration: 300
                easing.type: Easing.Linear
                onFinished: pager.settle()
            }

            delegate: Item {
                id: imagePage
                required property int index
                readonly property bool current: index === pageState.currentIndex
                readonly property alias picture: picture
                width: pager.width
                height: pager.height
                clip: true

                onCurrentChanged: {
                    if (!current)
                        resetZoom()
                    else
                        pager.zoomedIn = picture.scale > 1.001
                }

                function maxOffsetX(scale) { return Math.max(0, (picture.paintedWidth * scale - width) / 2) }
                function maxOffsetY(scale) { return Math.max(0, (picture.paintedHeight * scale - height) / 2) }
                function clampOffsets() {
                    picture.x = Math.max(-maxOffsetX(picture.scale), Math.min(maxOffsetX(picture.scale), picture.x))
                    picture.y = Math.max(-maxOffsetY(picture.scale), Math.min(maxOffsetY(picture.scale), picture.y))
                }
                // Zooms by `factor` keeping the point (px, py) of the page where it is.
                function zoomAt(factor, px, py) {
                    const s = picture.scale
                    const s2 = Math.max(1, Math.min(5, s * factor))
                    if (s2 === s)
                        return
                    const cx = width / 2
                    const cy = height / 2
                    const nx = px - cx - (s2 / s) * (px - picture.x - cx)
                    const ny = py - cy - (s2 / s) * (py - picture.y - cy)
                    picture.scale = s2
                    picture.x = nx
                    picture.y = ny
                    clampOffsets()
                }
                function resetZoom() {
                    picture.scale = 1
                    picture.x = 0
                    picture.y = 0
                }

                Image {
                    id: picture
                    objectName: "viewerPicture"
                    width: imagePage.width
                    height: imagePage.height
                    fillMode: Image.PreserveAspectFit
                    asynchronous: true
                    smooth: true
                    mipmap: true
                    source: pageState.imageUrl(imagePage.index)
                    onScaleChanged: {
                        if (imagePage.current)
                            pager.zoomedIn = scale > 1.001
                    }
                }

                WheelHandler {
                    id: wheel
                    target: null
                    onWheel: (event) => imagePage.zoomAt(Math.pow(1.25, event.angleDelta.y / 120),
                                                         wheel.point.position.x, wheel.point.position.y)
                }
                PinchHandler {
                    target: picture
                    minimumScale: 1
                    maximumScale: 5
                    minimumRotation: 0
                    maximumRotation: 0
                    onActiveChanged: if (!active) imagePage.clampOffsets()
                }
                DragHandler {
                    target: picture
                    enabled: picture.scale > 1.001
                    xAxis.minimum: -imagePage.maxOffsetX(picture.scale)
                    xAxis.maximum: imagePage.maxOffsetX(picture.scale)
                    yAxis.minimum: -imagePage.maxOffsetY(picture.scale)
                    yAxis.maximum: imagePage.maxOffsetY(picture.scale)
                }
            }
        }

        Column {
            id: titles
            anchors.left: parent.left
            anchors.top: parent.top
            anchors.right: closeButton.left
            anchors.margins: 16
            spacing: 4
            Text {
                objectName: "imageName"
                width: parent.width
                text: pageState.currentName
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: "white"
                font.pixelSize: AppTheme.titleMedium
            }
            Text {
                objectName: "imagePath"
                width: parent.width
                text: pageState.currentPath
                textFormat: Text.PlainText
                elide: Text.ElideMiddle
                color: "white"
                font.pixelSize: AppTheme.bodyMedium
            }
        }

        IconButton {
            id: closeButton
            objectName: "closeButton"
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.margins: 10
            radius: 20
            iconPath: Icons.close
            iconSize: 20
            iconColor: viewer.controlColor
            accessibleName: qsTr("close")
            tapAction: () => viewer.goBack()
        }

        IconButton {
            id: leftArrow
            objectName: "leftArrow"
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            anchors.leftMargin: 10
            radius: 20
            visible: pageState.hasPrevious
            iconPath: Icons.arrowLeft
            iconSize: 30
            iconColor: viewer.controlColor
            accessibleName: qsTr("previous_image")
            tapAction: () => viewer.showPrevious()
            // A control that hides while it has the focus hands it on.
            onVisibleChanged: if (!visible && activeFocus) (rightArrow.visible ? rightArrow : closeButton).forceActiveFocus()
        }

        IconButton {
            id: rightArrow
            objectName: "rightArrow"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            anchors.rightMargin: 10
            radius: 20
            visible: pageState.hasNext
            iconPath: Icons.arrowRight
            iconSize: 30
            iconColor: viewer.controlColor
            accessibleName: qsTr("next_image")
            tapAction: () => viewer.showNext()
            onVisibleChanged: if (!visible && activeFocus) (leftArrow.visible ? leftArrow : closeButton).forceActiveFocus()
        }

        Text {
            objectName: "imagePosition"
            anchors.left: parent.left
            anchors.bottom: parent.bottom
            anchors.margins: 16
            text: pageState.positionText
            textFormat: Text.PlainText
            color: "white"
            font.pixelSize: AppTheme.bodyMedium
        }

        IconButton {
            id: downloadButton
            objectName: "downloadButton"
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: 10
            radius: 20
            iconPath: Icons.download
            iconSize: 20
            iconColor: viewer.controlColor
            accessibleName: qsTr("download")
            tapAction: () => pageState.download()
        }
    }

    // The first control a remote reaches: the next image where there is one.
    onOpened: {
        pager.showCurrent()
        ;(rightArrow.visible ? rightArrow : closeButton).forceActiveFocus()
    }

    onClosed: {
        if (navigator && overlayId)
            navigator.overlayClosed(overlayId)
        destroy()
    }

    Connections {
        target: viewer.navigator
        function onOverlayCloseRequested(id) {
            if (id === viewer.overlayId)
                viewer.close()
        }
    }
}
