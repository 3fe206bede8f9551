import QtQuick

// Stands in for a player drawer's content in the screenshots.
Item {
    objectName: "placeholderDrawer"
    implicitWidth: 360
    Text {
        anchors.centerIn: parent
        text: "Drawer"
        color: "white"
        font.pixelSize: 18
    }
}
