import QtQuick
import Tavolen.Ui

// The standard icon button: a focus button around a 22 px path icon in the theme's icon colour.
// It has no text of its own: give it an accessibleName.
FocusButton {
    id: iconButton
    property string iconPath
    property real iconSize: 22
    property color iconColor: AppTheme.iconColor
    // Above 0: the path is a stroke of this width (grid units) instead of a fill.
    property real iconStrokeWidth: 0

    RoundedBox {
        padding: 6
        PathIcon {
            width: iconButton.iconSize
            height: iconButton.iconSize
            path: iconButton.iconPath
            color: iconButton.iconColor
            strokeWidth: iconButton.iconStrokeWidth
        }
    }
}
