import QtQuick
import Qt5Compat.GraphicalEffects
import Tavolen.Ui
import Tavolen.Pages
import "VideoIcons.js" as VideoIcons

// The head of the detail page: the cover behind, then the logo, name, fact chips, overview and
// the play row. max(0.6 x the screen height, 500) high.
Item {
    id: section
    // The headers a picture is fetched with: a drive's cookie only for the drive's own hosts.
    function headersOf(address) {
        return section.ctr && section.ctr.imageHeaders && address ? section.ctr.imageHeadersFor(address) : ({})
    }
    objectName: "videoDetailInfo"
    property VideoDetailCtr ctr: null
    property real screenHeight: 0
    readonly property var video: ctr ? ctr.video : null
    readonly property alias playButton: play

    function focusPlay() { play.forceActiveFocus() }
    // Down from the play row: the page moves on to the play sources; answers whether it did.
    property var downAction: null
    function goDown(event) {
        event.accepted = downAction !== null && downAction()
    }

    height: Math.max(0.6 * screenHeight, 500)

    CoverImage {
        id: cover
        anchors.fill: parent
        source: section.video ? section.video.cover : ""
        headers: section.headersOf(source)
        fillMode: Image.PreserveAspectCrop
        placeholder: Component { Item {} }
        layer.enabled: cover.loaded
        layer.effect: GaussianBlur { radius: 2; samples: 5; deviation: 1 }
    }
    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 80 / 255)
    }
    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 200
        gradient: Gradient {
            GradientStop { position: 0; color: "transparent" }
            GradientStop { position: 1; color: "black" }
        }
    }

    Column {
        id: front
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.leftMargin: 30
        anchors.rightMargin: 30
        anchors.bottomMargin: 10
        spacing: 0

        CoverImage {
            objectName: "detailLogo"
            visible: section.video !== null && section.video.logo !== ""
            height: visible ? 100 : 0
            width: Math.min(front.width, 360)
            source: visible ? section.video.logo : ""
            headers: section.headersOf(source)
            fillMode: Image.PreserveAspectFit
            placeholder: Component { Item {} }
        }
        Item { width: 1; height: 12 }
        Text {
            objectName: "detailName"
            width: front.width
            text: section.video ? section.video.name : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            color: "white"
            font.pixelSize: 24
            font.weight: Font.Bold
        }
        Item { width: 1; height: 12 }
        // Chips 6 apart with 4 between rows: each holder is 2 wider than its chip.
        Flow {
            id: chips
            objectName: "detailChips"
            width: front.width
            spacing: 4
            Repeater {
                model: section.ctr ? section.ctr.factChips : []
                delegate: Item {
                    required property var modelData
                    width: chip.width + 2
                    height: chip.height
                    RoundedBox {
                        id: chip
                        objectName: "detailChip"
                        property string chipText: parent.modelData.text
                        radius: 10
                        color: Qt.rgba(1, 1, 1, 230 / 255)
                        horizontalPadding: 8
                        verticalPadding: 3
                        Row {
                            spacing: 3
                            PathIcon {
                                visible: modelData.icon === "star"
                                width: visible ? 14 : 0
                                height: 14
                                anchors.verticalCenter: parent.verticalCenter
                                path: VideoIcons.star
                                color: Qt.rgba(245 / 255, 158 / 255, 11 / 255, 1)
                            }
                            Image {
                                visible: modelData.icon === "tomato"
                                width: visible ? 12 : 0
                                height: 12
                                anchors.verticalCenter: parent.verticalCenter
                                source: visible ? "qrc:/assets/images/ic_tomato.png" : ""
                                sourceSize: Qt.size(24, 24)
                            }
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: modelData.text
                                textFormat: Text.PlainText
                                color: "black"
                                font.pixelSize: 12
                            }
                        }
                    }
                }
            }
        }
        Item { width: 1; height: 12 }
        Text {
            objectName: "detailOverview"
            width: front.width
            text: section.video ? section.video.overview : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 6
            elide: Text.ElideRight
            color: "white"
            font.pixelSize: AppTheme.bodyMedium
            lineHeight: 1.2
        }
        Item { width: 1; height: 16 }
        Row {
            anchors.right: parent.right
            spacing: 12
            FocusButton {
                id: more
                objectName: "detailDevelopingButton"
                width: 40
                height: 40
                radius: 20
                accessibleName: qsTr("developing")
                tapAction: function () { if (section.ctr) section.ctr.showDeveloping() }
                Keys.onDownPressed: (event) => section.goDown(event)
                Rectangle {
                    anchors.fill: parent
                    radius: 20
                    color: Qt.rgba(1, 1, 1, 230 / 255)
                    PathIcon {
                        anchors.centerIn: parent
                        width: 22
                        height: 22
                        path: VideoIcons.favoriteBorder
                        color: AppTheme.accent
                    }
                }
            }
            FocusButton {
                id: play
                objectName: "detailPlayButton"
                width: 180
                height: 40
                radius: 20
                tapAction: function () { if (section.ctr) section.ctr.play() }
                Keys.onDownPressed: (event) => section.goDown(event)
                Rectangle {
                    anchors.fill: parent
                    radius: 20
                    color: Qt.rgba(1, 1, 1, 230 / 255)
                    Row {
                        anchors.centerIn: parent
                        spacing: 6
                        PathIcon {
                            anchors.verticalCenter: parent.verticalCenter
                            width: 24
                            height: 24
                            path: VideoIcons.play
                            color: AppTheme.accent
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: qsTr("actionPlay")
                            color: AppTheme.accent
                            font.pixelSize: AppTheme.bodyLarge
                            font.weight: Font.Bold
                        }
                    }
                }
            }
        }
    }
}
