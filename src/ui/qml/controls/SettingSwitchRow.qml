import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Tavolen.Ui

// A settings row with its title and a switch showing `value`. A tap or Enter on the row (the
// switch included) emits toggled(!value) unless the row is given a tapAction of its own; the
// switch never moves by itself, it follows `value`.
SettingRow {
    id: row

    property string text
    property bool value: false

    signal toggled(bool value)

    accessibleName: text
    Accessible.role: Accessible.CheckBox
    Accessible.checkable: true
    Accessible.checked: value
    tapAction: function () { row.toggled(!row.value) }

    title: [
        Text {
            width: Math.min(implicitWidth, row.width - 2 * row.margin - 120)
            text: row.text
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: AppTheme.bodyColor
            font.pixelSize: AppTheme.bodyLarge
        }
    ]
    trailing: [
        Switch {
            objectName: "settingSwitch"
            height: 32
            checked: row.value
            focusPolicy: Qt.NoFocus
            Accessible.ignored: true
            Material.accent: AppTheme.primary
        }
    ]
}
