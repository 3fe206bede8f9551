import QtQuick
import Tavolen.Ui

// A filter row: its title, then the options as chips wrapping over lines; the selected chip has
// an accent border. A chip hands its index to changeAction.
FocusScope {
    id: row
    objectName: "settingOptionRow"
    property string title
    // OptionBean-like objects with `label`.
    property var options: []
    property int selectedIndex: 0
    property var changeAction: null
    implicitHeight: Math.max(titleText.implicitHeight, chips.implicitHeight)
    implicitWidth: 400

    Text {
        id: titleText
        text: row.title
        textFormat: Text.PlainText
        color: AppTheme.bodyColor
        font.pixelSize: AppTheme.bodyMedium
        y: 6
    }
    Flow {
        id: chips
        x: titleText.implicitWidth + 10
        width: row.width - x
        spacing: 8
        Repeater {
            id: repeater
            model: row.options
            delegate: FocusButton {
                id: chip
                required property var modelData
                required property int index
                radius: 20
                width: chipLabel.implicitWidth + 24
                height: 28
                focus: index === row.selectedIndex
                accessibleName: chipLabel.text
                tapAction: function () { if (row.changeAction) row.changeAction(chip.index) }
                KeyNavigation.left: index > 0 ? repeater.itemAt(index - 1) : null
                KeyNavigation.right: index < repeater.count - 1 ? repeater.itemAt(index + 1) : null
                RoundedBox {
                    anchors.fill: parent
                    radius: 20
                    color: AppTheme.cardColor
                    borderWidth: 2
                    borderColor: chip.index === row.selectedIndex ? AppTheme.primary : AppTheme.cardColor
                    Text {
                        id: chipLabel
                        anchors.centerIn: parent
                        text: chip.modelData.label !== undefined ? chip.modelData.label : String(chip.modelData)
                        textFormat: Text.PlainText
                        color: AppTheme.bodyColor
                        font.pointSize: 11
                    }
                }
            }
        }
    }
}
