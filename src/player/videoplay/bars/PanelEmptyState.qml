import QtQuick
import Tavolen.Ui

// The empty state of the player's popovers: the empty-box image (80 x 80) over a white text.
Column {
    property alias text: label.text
    spacing: 10
    Image {
        anchors.horizontalCenter: parent.horizontalCenter
        width: 80
        height: 80
        // Decoded at the size shown, not at the file's 400 px.
        sourceSize: Qt.size(80, 80)
        source: "qrc:/assets/images/ic_status_empty.png"
        fillMode: Image.PreserveAspectFit
    }
    Text {
        id: label
        objectName: "panelEmptyText"
        anchors.horizontalCenter: parent.horizontalCenter
        textFormat: Text.PlainText
        color: "white"
        font.pixelSize: AppTheme.bodyMedium
    }
}
