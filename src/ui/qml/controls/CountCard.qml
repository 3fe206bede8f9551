import QtQuick
import Tavolen.Ui

// A count under its label on a small card (106 by 60): the server summaries of the video overview
// and the music tab.
Rectangle {
    id: card

    property string label
    property var count: 0

    objectName: "countCard"
    width: 106
    height: 60
    radius: 10
    color: AppTheme.cardColor
    Accessible.role: Accessible.StaticText
    Accessible.name: label + " " + countText.text

    Column {
        anchors.centerIn: parent
        spacing: 2
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: card.label
            textFormat: Text.PlainText
            color: AppTheme.bodyColor
            font.pixelSize: AppTheme.bodyMedium
        }
        Text {
            id: countText
            objectName: "countValue"
            anchors.horizontalCenter: parent.horizontalCenter
            text: String(Math.floor(Number(card.count) || 0))
            textFormat: Text.PlainText
            color: AppTheme.titleColor
            font.pixelSize: AppTheme.titleSmall
            font.bold: true
        }
    }
}
