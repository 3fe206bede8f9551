import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Tavolen.Ui

// A title on the left and a small switch on the right; the whole row toggles it, by tap or by
// Enter, Space and Select. `toggled(value)` carries the new position.
FocusButton {
    id: row

    property string title
    property bool value: false

    signal toggled(bool value)

    radius: 10
    implicitWidth: 300
    implicitHeight: 40
    accessibleName: title
    Accessible.role: Accessible.CheckBox
    Accessible.checkable: true
    Accessible.checked: value
    tapAction: function () { row.toggled(!row.value) }

    Text {
        anchors.left: parent.left
        anchors.leftMargin: 10
        anchors.right: toggle.left
        anchors.verticalCenter: parent.verticalCenter
        text: row.title
        textFormat: Text.PlainText
        elide: Text.ElideRight
        color: AppTheme.bodyColor
        font.pixelSize: AppTheme.bodyMedium
    }

    Switch {
        id: toggle
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        scale: 0.6
        checked: row.value
        focusPolicy: Qt.NoFocus
        Accessible.ignored: true
        // The row owns the state: a tap on the switch asks for the change like a tap on the row.
        onToggled: {
            const wanted = checked
            checked = Qt.binding(() => row.value)
            row.toggled(wanted)
        }
        Material.accent: AppTheme.primary
    }
}
