import QtQuick
import Tavolen.Ui

// Stands in for the player's top bar in the screenshots.
Rectangle {
    objectName: "placeholderTopBar"
    height: 64
    color: Qt.rgba(0, 0, 0, 20 / 255)
    Row {
        anchors.fill: parent
        anchors.margins: 14
        spacing: 10
        IconButton {
            objectName: "placeholderBack"
            iconPath: Icons.back
            iconColor: "white"
            accessibleName: "back"
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: "Top bar"
            color: "white"
            font.pixelSize: 18
        }
    }
}
