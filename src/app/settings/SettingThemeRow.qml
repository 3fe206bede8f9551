import QtQuick
import Tavolen.Ui

// The Appearance row: a tap cycles auto, light, dark; the three segments at the right choose a
// mode directly and show the current one.
Item {
    id: themeRow

    property string text
    property int mode: 0
    // function(index) for a segment, function() for the row.
    property var chooseAction: null
    property var cycleAction: null
    property alias rowFocus: row.focus

    implicitWidth: row.implicitWidth
    implicitHeight: row.implicitHeight

    SettingValueRow {
        id: row
        objectName: "setting_Appearance"
        anchors.fill: parent
        text: themeRow.text
        value: ""
        showArrow: false
        accessibleDescription: [qsTr("auto"), qsTr("light"), qsTr("dark")][Math.max(0, Math.min(2, themeRow.mode))]
        tapAction: function () { if (themeRow.cycleAction) themeRow.cycleAction() }
    }

    // Above the row, so that a tap on a segment reaches the segment.
    Row {
        id: segments
        anchors.right: parent.right
        anchors.rightMargin: 14
        anchors.verticalCenter: parent.verticalCenter
        spacing: 0
        Repeater {
            model: [qsTr("auto"), qsTr("light"), qsTr("dark")]
            FocusButton {
                id: segment
                required property string modelData
                required property int index
                readonly property bool selected: themeRow.mode === index
                objectName: "themeSegment_" + index
                width: 64
                height: 30
                radius: 15
                accessibleName: modelData
                Accessible.role: Accessible.RadioButton
                Accessible.checkable: true
                Accessible.checked: selected
                tapAction: function () { if (themeRow.chooseAction) themeRow.chooseAction(segment.index) }
                Rectangle {
                    anchors.fill: parent
                    radius: 15
                    color: segment.selected ? AppTheme.primary : "transparent"
                    border.width: 1
                    border.color: segment.selected ? AppTheme.primary : AppTheme.hintColor
                    Behavior on color { ColorAnimation { duration: AppTheme.reducedMotion ? 0 : 150 } }
                    Text {
                        anchors.centerIn: parent
                        text: segment.modelData
                        textFormat: Text.PlainText
                        color: segment.selected ? "white" : AppTheme.bodyColor
                        font.pixelSize: AppTheme.bodyMedium
                    }
                }
            }
        }
    }
}
