import QtQuick
import QtQuick.Controls
import Tavolen.Ui
import Tavolen.App

// Sets one secret of the service rows (an API key, a signing value). The field starts empty and
// hides what is typed; the stored value is never shown. "sure" stores what was typed (empty
// clears the value) and closes.
FocusScope {
    id: editor
    objectName: "secretSettingDialog"
    property SettingCtr ctr: null
    // The settings key, which is also the title's translation key.
    property string secretKey
    property var dialog: null

    implicitWidth: 320
    implicitHeight: column.implicitHeight
    focus: true

    function close() { if (editor.dialog) editor.dialog.close() }
    function save() {
        if (editor.ctr)
            editor.ctr.saveSecret(editor.secretKey, valueField.text)
        editor.close()
    }

    Column {
        id: column
        width: parent.width
        spacing: 10

        Text {
            width: parent.width
            bottomPadding: 4
            horizontalAlignment: Text.AlignHCenter
            text: qsTr(editor.secretKey)
            textFormat: Text.PlainText
            color: AppTheme.titleColor
            font.pixelSize: AppTheme.titleMedium
            font.weight: Font.Bold
        }
        AppFormField {
            id: valueField
            objectName: "field_secret"
            width: column.width
            field.focus: true
            obscureText: true
            iconPath: Icons.network
            labelText: qsTr(editor.secretKey)
            hintText: qsTr("secret_edit_hint")
            Keys.onReturnPressed: editor.save()
            Keys.onEnterPressed: editor.save()
        }
        Item { width: 1; height: 6 }
        DialogButton {
            objectName: "sureButton"
            text: qsTr("sure")
            filled: true
            tapAction: editor.save
        }
        DialogButton {
            objectName: "cancelButton"
            text: qsTr("cancel")
            tapAction: editor.close
        }
    }

    component DialogButton: FocusButton {
        id: button
        property string text
        property bool filled: false
        width: column.width
        height: 40
        radius: 20
        accessibleName: text
        RoundedBox {
            anchors.fill: parent
            radius: 20
            color: button.filled ? AppTheme.primary : AppTheme.cardColor
            Text {
                anchors.fill: parent
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                text: button.text
                textFormat: Text.PlainText
                color: button.filled ? "white" : AppTheme.bodyColor
                font.pixelSize: AppTheme.bodyLarge
            }
        }
    }
}
