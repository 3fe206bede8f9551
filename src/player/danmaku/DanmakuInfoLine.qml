import QtQuick
import Tavolen.Ui

// One line of a danmaku work's details, as plain text.
Text {
    textFormat: Text.PlainText
    elide: Text.ElideRight
    color: AppTheme.bodyColor
    font.pixelSize: AppTheme.bodyMedium
}
