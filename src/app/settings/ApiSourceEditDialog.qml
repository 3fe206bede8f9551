import QtQuick
import QtQuick.Controls
import Tavolen.Ui
import Tavolen.App

// Adds an entry to a source list (row -1) or changes or deletes the entry of a row. Each field
// is checked as soon as it is edited; "sure" checks all and stores, and the dialog closes.
FocusScope {
    id: editor
    objectName: "apiSourceEditDialog"
    property ApiSourceCtr ctr: null
    property int row: -1
    property string titleText
    property var dialog: null
    readonly property bool editing: row >= 0
    readonly property var start: ctr ? ctr.entryAt(row) : ({})

    implicitWidth: 320
    implicitHeight: column.implicitHeight
    focus: true

    function close() { if (editor.dialog) editor.dialog.close() }
    // "sure".
    function save() {
        if (!editor.ctr || !form.validate())
            return false
        if (!editor.ctr.saveEntry(editor.row, nameField.text, urlField.text, uaField.text))
            return false
        editor.close()
        return true
    }
    // "delete".
    function deleteEntry() {
        if (editor.ctr && editor.editing)
            editor.ctr.removeAt(editor.row)
        editor.close()
    }

    Column {
        id: column
        width: parent.width
        spacing: 0

        Text {
            width: parent.width
            bottomPadding: 10
            horizontalAlignment: Text.AlignHCenter
            text: editor.titleText
            textFormat: Text.PlainText
            color: AppTheme.titleColor
            font.pixelSize: AppTheme.titleMedium
            font.weight: Font.Bold
        }

        AppForm {
            id: form
            width: parent.width
            spacing: 10

            AppFormField {
                id: nameField
                objectName: "field_name"
                width: form.width
                // The dialog opens with the cursor in the name.
                field.focus: true
                iconPath: Icons.rename
                labelText: qsTr("name")
                hintText: qsTr("name_edit")
                text: editor.start.name || ""
                validator: function (text) { return editor.ctr ? editor.ctr.validateName(text) : "" }
                Connections {
                    target: nameField.field
                    function onTextEdited() { nameField.validate() }
                }
            }
            AppFormField {
                id: urlField
                objectName: "field_url"
                width: form.width
                iconPath: Icons.cloud
                labelText: qsTr("service")
                hintText: qsTr("service_edit")
                text: editor.start.url || ""
                validator: function (text) { return editor.ctr ? editor.ctr.validateServiceUrl(text) : "" }
                Connections {
                    target: urlField.field
                    function onTextEdited() { urlField.validate() }
                }
            }
            AppFormField {
                id: uaField
                objectName: "field_userAgent"
                visible: editor.ctr !== null && editor.ctr.hasUserAgent
                height: visible ? implicitHeight : 0
                width: form.width
                iconPath: Icons.network
                labelText: qsTr("user_agent")
                hintText: qsTr("user_agent_edit")
                text: editor.start.userAgent || ""
            }
        }

        Item { width: 1; height: 20 }

        Column {
            width: parent.width
            spacing: 8

            DialogButton {
                objectName: "sureButton"
                text: qsTr("sure")
                filled: true
                tapAction: editor.save
            }
            DialogButton {
                objectName: "deleteButton"
                visible: editor.editing
                text: qsTr("delete")
                textColor: "#E53935"
                tapAction: editor.deleteEntry
            }
            DialogButton {
                objectName: "cancelButton"
                text: qsTr("cancel")
                tapAction: editor.close
            }
        }
    }

    component DialogButton: FocusButton {
        id: button
        property string text
        property bool filled: false
        property color textColor: filled ? "white" : AppTheme.bodyColor
        width: column.width
        height: 40
        radius: 20
        accessibleName: text
        RoundedBox {
            anchors.fill: parent
            radius: 20
            color: button.filled ? AppTheme.primary : AppTheme.cardColor
            Text {
                width: column.width
                height: 40
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                text: button.text
                textFormat: Text.PlainText
                color: button.textColor
                font.pixelSize: AppTheme.bodyLarge
            }
        }
    }
}
