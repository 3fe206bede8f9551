import QtQuick
import Tavolen.Ui
import "Icons.js" as Icons

// The face of a media banner slide (inside a Carousel): the picture filling the slide, a dark
// veil, and on the left the name, the rating with a star, one outlined chip per genre and the
// overview (5 lines at most). Every text is shown as plain text.
Item {
    id: face
    objectName: "bannerSlide"

    property string imageSource
    property var headers: ({})
    property string name
    property string rating
    property var genres: []
    property string overview
    property real radius: 10
    readonly property alias image: picture
    readonly property alias nameText: nameLabel
    readonly property alias overviewText: overviewLabel

    CoverImage {
        id: picture
        anchors.fill: parent
        source: face.imageSource
        headers: face.headers
        radius: face.radius
        fillMode: Image.PreserveAspectCrop
        accessibleName: face.name
    }
    Rectangle {
        anchors.fill: parent
        radius: face.radius
        color: Qt.rgba(0, 0, 0, 50 / 255)
    }
    Column {
        id: info
        x: 30
        anchors.verticalCenter: parent.verticalCenter
        width: Math.min(400, Math.max(0, face.width - 60))
        spacing: 8
        Text {
            id: nameLabel
            objectName: "bannerName"
            width: info.width
            text: face.name
            textFormat: Text.PlainText
            color: "white"
            font.pixelSize: 30
            font.weight: Font.Bold
            elide: Text.ElideRight
            maximumLineCount: 2
            wrapMode: Text.Wrap
        }
        Row {
            visible: face.rating !== ""
            spacing: 4
            PathIcon {
                anchors.verticalCenter: parent.verticalCenter
                width: 18
                height: 18
                path: Icons.star
                color: "#F59E0B"
            }
            Text {
                objectName: "bannerRating"
                anchors.verticalCenter: parent.verticalCenter
                text: face.rating
                textFormat: Text.PlainText
                color: "white"
                font.pixelSize: 16
            }
        }
        Flow {
            width: info.width
            spacing: 6
            visible: face.genres && face.genres.length > 0
            Repeater {
                model: face.genres ? face.genres : []
                delegate: Rectangle {
                    required property var modelData
                    width: chipText.implicitWidth + 16
                    height: chipText.implicitHeight + 6
                    radius: height / 2
                    color: "transparent"
                    border.width: 1
                    border.color: "white"
                    Text {
                        id: chipText
                        anchors.centerIn: parent
                        text: String(parent.modelData)
                        textFormat: Text.PlainText
                        color: "white"
                        font.pixelSize: 12
                    }
                }
            }
        }
        Text {
            id: overviewLabel
            objectName: "bannerOverview"
            visible: face.overview !== ""
            width: info.width
            text: face.overview
            textFormat: Text.PlainText
            color: "white"
            font.pixelSize: 14
            wrapMode: Text.Wrap
            maximumLineCount: 5
            elide: Text.ElideRight
        }
    }
}
