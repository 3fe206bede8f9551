import QtQuick
import Tavolen.Ui

// One button of the update dialog; the highlighted ones in the accent colour.
FocusButton {
    id: button
    property string text
    property bool highlightedStyle: true

    width: label.implicitWidth + 28
    height: 36
    radius: 18
    accessibleName: text
    RoundedBox {
        anchors.fill: parent
        radius: 18
        color: button.highlightedStyle ? AppTheme.primary : "transparent"
        Text {
            id: label
            anchors.centerIn: parent
            text: button.text
            textFormat: Text.PlainText
            color: button.highlightedStyle ? "white" : AppTheme.bodyColor
            font.pixelSize: AppTheme.bodyLarge
        }
    }
}
