import QtQuick
import QtQuick.Window
import Tavolen.Ui
import Tavolen.Exchange

// The import dialog's content: the data source (a share text or an http(s) link), the data
// password, a ".txt" file to read into the source, and "sure".
FocusScope {
    id: importView
    objectName: "libraryImportDialog"
    focus: true
    property LibraryImportDialogState dialogState: null
    property var dialog: null

    implicitWidth: 320
    implicitHeight: Math.min(column.implicitHeight, Math.max(200, (Window.height > 0 ? Window.height : 720) - 160))

    Connections {
        target: importView.dialogState
        function onCloseRequested() { if (importView.dialog) importView.dialog.close() }
        function onDataSourceChanged() {
            if (sourceField.text !== importView.dialogState.dataSource)
                sourceField.text = importView.dialogState.dataSource
        }
    }

    FileChooser {
        pickers: importView.dialogState ? importView.dialogState.pickers : null
    }

    Flickable {
        anchors.fill: parent
        contentHeight: column.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: column
            width: importView.width
            spacing: 10

            LabeledTextField {
                id: sourceField
                objectName: "importSource"
                width: parent.width
                field.focus: true
                label: qsTr("data_source")
                labelWidth: 50
                hintText: qsTr("clipboard_import_hint")
                onEdited: (value) => { if (importView.dialogState) importView.dialogState.dataSource = value }
            }
            LabeledTextField {
                objectName: "importPassword"
                width: parent.width
                label: qsTr("password")
                labelWidth: 50
                hintText: qsTr("data_password")
                maxLength: 32
                obscureText: true
                onEdited: (value) => { if (importView.dialogState) importView.dialogState.password = value }
            }
            Text {
                objectName: "shareTextNote"
                width: parent.width
                text: qsTr("share_text_note")
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: AppTheme.hintColor
                font.pixelSize: AppTheme.bodySmall
            }
            ShareDialogButton {
                objectName: "importSelectFile"
                width: parent.width
                text: qsTr("select_file")
                tapAction: function () { importView.dialogState.pickFile() }
            }
            ShareDialogButton {
                objectName: "importSureButton"
                width: parent.width
                text: qsTr("sure")
                tapAction: function () { importView.dialogState.importData() }
            }
        }
    }
}
