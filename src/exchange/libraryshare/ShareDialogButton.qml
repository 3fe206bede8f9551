import QtQuick
import Tavolen.Ui

// A full-width button of the share dialogs: 40 high, filled with the primary colour.
FocusButton {
    id: shareButton
    property string text
    property bool filled: true
    height: 40
    radius: 20
    RoundedBox {
        anchors.fill: parent
        radius: shareButton.radius
        color: shareButton.filled ? AppTheme.primary : AppTheme.cardColor
        Text {
            width: shareButton.width
            height: shareButton.height
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            text: shareButton.text
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: shareButton.filled ? "white" : AppTheme.bodyColor
            font.pixelSize: shareButton.filled ? AppTheme.bodyLarge : AppTheme.bodySmall + 1
        }
    }
}
