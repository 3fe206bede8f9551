import QtQuick
import Tavolen.Ui

// The small dark badge of the top bar (resolution, network speed): white text on black at
// alpha 20, corner radius 10.
RoundedBox {
    property alias text: label.text
    radius: 10
    color: Qt.rgba(0, 0, 0, 20 / 255)
    horizontalPadding: 10
    verticalPadding: 4
    Text {
        id: label
        textFormat: Text.PlainText
        color: "white"
        font.pixelSize: AppTheme.bodyMedium
    }
}
