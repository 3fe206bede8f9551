import QtQuick
import QtQuick.Window
import Qt5Compat.GraphicalEffects
import Tavolen.Ui
import Tavolen.Pages
import "VideoIcons.js" as VideoIcons

// The detail page of one video, on the controller the opener made for it: the blurred thumb
// behind everything, the load state, then the info, episode, director and cast sections.
AppPage {
    id: page
    objectName: "videoDetailPage"
    readonly property VideoDetailCtr ctr: controller
    readonly property var video: ctr ? ctr.video : null
    // The space the system keeps at the top of the screen (none on the desktop).
    property real safeTop: 0
    readonly property alias sectionColumn: sections
    readonly property alias scroller: flick

    background: Rectangle { color: "black" }

    Item {
        id: backdrop
        objectName: "detailBackdrop"
        anchors.fill: parent
        CoverImage {
            id: thumb
            anchors.fill: parent
            source: page.video ? page.video.thumb : ""
            placeholder: Component { Item {} }
            decodeMultiplier: 1
            layer.enabled: thumb.loaded
            layer.effect: GaussianBlur { radius: 16; samples: 33; deviation: 8 }
        }
        // The dark theme's page colour at alpha 200 of 255.
        Rectangle {
            anchors.fill: parent
            color: Qt.rgba(0x22 / 255, 0x22 / 255, 0x22 / 255, 200 / 255)
        }
    }

    PageStateView {
        id: stateView
        anchors.fill: parent
        pageState: page.ctr ? page.ctr.state : ({ status: 0 })
        retryAction: function () { if (page.ctr) page.ctr.retry() }

        Flickable {
            id: flick
            objectName: "detailScroller"
            anchors.fill: parent
            contentWidth: width
            contentHeight: sections.height + 30
            boundsBehavior: Flickable.StopAtBounds
            clip: true

            Column {
                id: sections
                width: flick.width
                spacing: 20
                VideoDetailInfoSection {
                    id: info
                    width: parent.width
                    ctr: page.ctr
                    screenHeight: page.height
                    downAction: episodes.focusSources
                }
                VideoEpisodeSection {
                    id: episodes
                    width: parent.width - 60
                    x: 30
                    ctr: page.ctr
                }
                VideoDirectorSection {
                    width: parent.width - 60
                    x: 30
                    ctr: page.ctr
                }
                VideoCastSection {
                    width: parent.width - 60
                    x: 30
                    ctr: page.ctr
                }
            }
        }
    }

    IconButton {
        id: backButton
        objectName: "detailBackButton"
        x: 20
        y: 20 + page.safeTop
        iconPath: VideoIcons.chevronLeft
        iconStrokeWidth: 2
        iconSize: 30
        iconColor: page.video && page.video.name !== "" ? "white" : AppTheme.iconColor
        accessibleName: qsTr("back")
        tapAction: function () {
            if (Window.window && typeof Window.window.goBack === "function")
                Window.window.goBack()
        }
    }

    // The play button takes the focus once the sections are there, so that keys work at once.
    Connections {
        target: stateView
        function onStatusChanged() {
            if (stateView.status === 3)
                Qt.callLater(info.focusPlay)
        }
    }
    Component.onCompleted: if (stateView.status === 3) Qt.callLater(info.focusPlay)
}
