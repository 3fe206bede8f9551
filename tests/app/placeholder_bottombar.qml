import QtQuick

// Stands in for the player's bottom bars in the screenshots.
Rectangle {
    objectName: "placeholderBottomBar"
    height: 90
    radius: 10
    color: Qt.rgba(0, 0, 0, 20 / 255)
    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 14
        height: 6
        radius: 3
        color: Qt.rgba(1, 1, 1, 0.5)
    }
    Text {
        anchors.left: parent.left
        anchors.bottom: parent.bottom
        anchors.margins: 14
        text: "Bottom bar"
        color: "white"
        font.pixelSize: 18
    }
}
