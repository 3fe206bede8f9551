import QtQuick
import Tavolen.Ui

// A labelled row of chips that wrap ("label:" then the chips); nothing when there are no chips.
// With `chooseAction` the chips are buttons that hand it their index.
Item {
    id: row

    property string label
    property var texts: []
    property var chooseAction: null
    property int textSize: 12
    property int alignment: Qt.AlignLeft

    visible: texts.length > 0
    implicitHeight: visible ? Math.max(labelText.implicitHeight, flow.implicitHeight) : 0

    Text {
        id: labelText
        visible: row.label !== ""
        y: 4
        text: row.label + ":"
        textFormat: Text.PlainText
        color: AppTheme.bodyColor
        font.pixelSize: AppTheme.bodyMedium
    }
    Flow {
        id: flow
        x: labelText.visible ? labelText.implicitWidth + 6 : 0
        width: row.width - x
        spacing: 6
        Repeater {
            model: row.visible ? row.texts : []
            delegate: FocusButton {
                id: chip
                required property var modelData
                required property int index
                objectName: "audiobookChip"
                enabled: row.chooseAction !== null
                activeFocusOnTab: enabled
                radius: 10
                width: face.implicitWidth
                height: face.implicitHeight
                accessibleName: chip.modelData
                tapAction: row.chooseAction ? function () { row.chooseAction(chip.index) } : null
                RoundedBox {
                    id: face
                    radius: 10
                    color: AppTheme.cardColor
                    horizontalPadding: 10
                    verticalPadding: 4
                    Text {
                        text: chip.modelData
                        textFormat: Text.PlainText
                        color: AppTheme.bodyColor
                        font.pixelSize: row.textSize
                    }
                }
            }
        }
    }
}
