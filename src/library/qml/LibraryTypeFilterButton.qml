import QtQuick
import Tavolen.Ui

// The rounded type filter: the chosen option's label and a drop-down arrow.
FocusButton {
    id: button
    property string label
    radius: 20
    accessibleName: label
    RoundedBox {
        radius: 20
        color: AppTheme.cardColor
        horizontalPadding: 14
        verticalPadding: 6
        Row {
            spacing: 2
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: button.label
                textFormat: Text.PlainText
                color: AppTheme.bodyColor
                font.pixelSize: AppTheme.bodyMedium
            }
            PathIcon {
                anchors.verticalCenter: parent.verticalCenter
                width: 20
                height: 20
                path: Icons.arrowDropDown
                color: AppTheme.bodyColor
            }
        }
    }
}
