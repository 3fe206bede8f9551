import QtQuick
import Tavolen.Ui

// A rounded chip with one text: a search history entry, a suggestion or a name of a result.
FocusButton {
    id: chip
    property string text
    radius: 10
    accessibleName: text
    width: Math.min(label.implicitWidth + 24, parent ? parent.width : 400)
    height: label.implicitHeight + 12
    RoundedBox {
        anchors.fill: parent
        radius: 10
        color: AppTheme.cardColor
        Text {
            id: label
            anchors.centerIn: parent
            width: Math.min(implicitWidth, chip.width - 24)
            text: chip.text
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: AppTheme.bodyColor
            font.pixelSize: AppTheme.bodyMedium
        }
    }
}
