import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Tavolen.Ui
import Tavolen.Library

// One row of a send dialog, 60 high: a checkbox, an optional type icon, the name on one line and
// the address on up to two. A tap on the row or the box inverts the choice.
FocusButton {
    id: row
    property string name
    property string url
    property string icon: ""
    property bool selected: false
    property var toggleAction: null
    height: 60
    radius: 10
    accessibleName: name
    accessibleDescription: url
    Accessible.role: Accessible.CheckBox
    Accessible.checkable: true
    Accessible.checked: selected
    tapAction: function () { if (typeof row.toggleAction === "function") row.toggleAction() }
    CheckBox {
        id: check
        anchors.verticalCenter: parent.verticalCenter
        checked: row.selected
        focusPolicy: Qt.NoFocus
        Accessible.ignored: true
        Material.accent: AppTheme.primary
        onToggled: {
            checked = Qt.binding(() => row.selected)
            if (typeof row.toggleAction === "function")
                row.toggleAction()
        }
    }
    LibraryTypeIcon {
        id: rowIcon
        visible: row.icon !== ""
        width: visible ? 26 : 0
        height: 26
        anchors.left: check.right
        anchors.verticalCenter: parent.verticalCenter
        source: row.icon
    }
    Column {
        anchors.left: rowIcon.right
        anchors.leftMargin: row.icon !== "" ? 10 : 0
        anchors.right: parent.right
        anchors.rightMargin: 6
        anchors.verticalCenter: parent.verticalCenter
        Text {
            width: parent.width
            text: row.name
            textFormat: Text.PlainText
            maximumLineCount: 1
            elide: Text.ElideRight
            color: AppTheme.titleColor
            font.pixelSize: AppTheme.bodyLarge
        }
        Text {
            width: parent.width
            text: row.url
            textFormat: Text.PlainText
            maximumLineCount: 2
            wrapMode: Text.WrapAnywhere
            elide: Text.ElideRight
            color: AppTheme.hintColor
            font.pixelSize: AppTheme.bodySmall + 1
        }
    }
}
