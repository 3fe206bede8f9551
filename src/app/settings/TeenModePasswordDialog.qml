import QtQuick
import Tavolen.Ui
import Tavolen.App

// The teen-mode lock: the password (the new lock the first time), in change mode also the new
// password; "sure" switches teen mode and closes.
FocusScope {
    id: box
    objectName: "teenModePasswordDialog"
    focus: true
    property TeenModePasswordDialogState dialogState: null
    property var dialog: null

    implicitWidth: 320
    implicitHeight: column.implicitHeight

    Connections {
        target: box.dialogState
        function onCloseRequested() { if (box.dialog) box.dialog.close() }
    }

    Column {
        id: column
        width: 320
        spacing: 0

        AppFormField {
            id: passwordField
            objectName: "teenPassword"
            width: parent.width
            iconPath: Icons.lock
            // The field itself takes the dialog's focus, so typing starts at once.
            Component.onCompleted: field.focus = true
            labelText: qsTr("password")
            hintText: box.dialogState && box.dialogState.noPassword ? qsTr("enter_new_password") : qsTr("password_edit")
            obscureText: true
            onTextChanged: if (box.dialogState) box.dialogState.password = text
        }
        Item { width: 1; height: 10; visible: newField.visible }
        AppFormField {
            id: newField
            objectName: "teenNewPassword"
            visible: box.dialogState && box.dialogState.changeMode
            width: parent.width
            iconPath: Icons.lock
            labelText: qsTr("password")
            hintText: qsTr("enter_new_password")
            obscureText: true
            onTextChanged: if (box.dialogState) box.dialogState.newPassword = text
        }
        Item { width: 1; height: 10 }
        Item {
            width: parent.width
            height: changeButton.height
            FocusButton {
                id: changeButton
                objectName: "teenChangePassword"
                anchors.right: parent.right
                width: changeText.implicitWidth + 20
                height: 32
                radius: 16
                accessibleName: qsTr("change_password")
                tapAction: function () { box.dialogState.toggleChangeMode() }
                Text {
                    id: changeText
                    anchors.centerIn: parent
                    text: qsTr("change_password")
                    textFormat: Text.PlainText
                    color: AppTheme.primary
                    font.pixelSize: AppTheme.bodyMedium
                }
            }
        }
        Item { width: 1; height: 10 }
        FocusButton {
            objectName: "teenSure"
            width: parent.width
            height: 40
            radius: 20
            accessibleName: qsTr("sure")
            tapAction: function () { box.dialogState.confirm() }
            RoundedBox {
                anchors.fill: parent
                radius: 20
                color: AppTheme.primary
                opacity: box.dialogState && box.dialogState.busy ? 0.6 : 1
                Text {
                    width: 320
                    height: 40
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    text: qsTr("sure")
                    textFormat: Text.PlainText
                    color: "white"
                    font.pixelSize: AppTheme.bodyLarge
                }
            }
        }
    }
}
