import QtQuick
import Tavolen.Ui
import Tavolen.Exchange

// The receiver's address: filled with the current one; "sure" checks it and hands the text as
// typed to saveAction, then closes. A tap outside or Back closes without saving.
FocusScope {
    id: peerDialog
    objectName: "peerAddressDialog"
    focus: true
    property string address: ""
    // function(text) -> whether it was saved.
    property var saveAction: null
    // function(text) -> error text, or "".
    property var validator: null
    property var dialog: null

    implicitWidth: 320
    implicitHeight: column.implicitHeight

    function sure() {
        if (!form.validate())
            return false
        const saved = typeof peerDialog.saveAction === "function" ? peerDialog.saveAction(addressField.text) : false
        if (saved && peerDialog.dialog)
            peerDialog.dialog.close()
        return saved
    }

    Column {
        id: column
        width: parent.width
        spacing: 20

        AppForm {
            id: form
            width: parent.width
            AppFormField {
                id: addressField
                objectName: "field_peerAddress"
                width: form.width
                field.focus: true
                field.objectName: "peerAddressInput"
                iconPath: Icons.cloud
                labelText: qsTr("service")
                hintText: qsTr("service_edit")
                text: peerDialog.address
                validator: peerDialog.validator
                nextOnAccept: false
                Connections {
                    target: addressField.field
                    function onTextEdited() { addressField.validate() }
                    function onAccepted() { peerDialog.sure() }
                }
            }
        }

        ShareDialogButton {
            objectName: "peerSure"
            width: parent.width
            text: qsTr("sure")
            tapAction: peerDialog.sure
        }
    }
}
