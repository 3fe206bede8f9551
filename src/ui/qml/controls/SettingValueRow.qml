import QtQuick
import Tavolen.Ui
import "Icons.js" as Icons

// A settings row with its title (and an optional second line) and, at the right, `value` as text,
// or an arrow when the row opens something and shows no value.
SettingRow {
    id: row

    property string text
    property string subtitle: ""
    property string value: ""
    property bool showArrow: value === ""

    accessibleName: text
    accessibleDescription: value
    rowHeight: subtitle !== "" ? 64 : 50

    title: [
        Column {
            spacing: 2
            Text {
                width: Math.min(implicitWidth, row.width - 2 * row.margin - 160)
                text: row.text
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: AppTheme.bodyColor
                font.pixelSize: AppTheme.bodyLarge
            }
            Text {
                visible: row.subtitle !== ""
                width: Math.min(implicitWidth, row.width - 2 * row.margin - 160)
                text: row.subtitle
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: AppTheme.hintColor
                font.pixelSize: AppTheme.bodyMedium
            }
        }
    ]
    trailing: [
        Row {
            spacing: 4
            Text {
                objectName: "settingValue"
                visible: row.value !== ""
                anchors.verticalCenter: parent.verticalCenter
                text: row.value
                textFormat: Text.PlainText
                color: AppTheme.hintColor
                font.pixelSize: AppTheme.bodyMedium
            }
            PathIcon {
                visible: row.showArrow
                anchors.verticalCenter: parent.verticalCenter
                width: 20
                height: 20
                path: Icons.chevronRight
                color: AppTheme.hintColor
                strokeWidth: 1.5
            }
        }
    ]
}
