import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Window
import Tavolen.Ui
import Tavolen.Library
import Tavolen.Exchange

// The export dialog's content: the libraries to choose, the data password and the two exports.
FocusScope {
    id: exportView
    objectName: "libraryExportDialog"
    focus: true
    property LibraryExportDialogState dialogState: null
    property var dialog: null
    readonly property var entries: dialogState ? dialogState.entries : []

    implicitWidth: 320
    implicitHeight: Math.min(column.implicitHeight, Math.max(200, (Window.height > 0 ? Window.height : 720) - 160))

    onDialogStateChanged: if (dialogState) dialogState.loadLibraries()

    Connections {
        target: exportView.dialogState
        function onCloseRequested() { if (exportView.dialog) exportView.dialog.close() }
    }

    FileChooser {
        pickers: exportView.dialogState ? exportView.dialogState.pickers : null
    }

    Flickable {
        id: flick
        anchors.fill: parent
        contentHeight: column.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: column
            width: exportView.width
            spacing: 10

            AppListView {
                id: list
                objectName: "exportList"
                visible: list.count > 0
                width: parent.width
                height: visible ? Math.min(300, list.listView.contentHeight) : 0
                shrinkWrap: false
                focus: list.count > 0
                accessibleName: qsTr("library_export")
                model: exportView.entries
                delegate: FocusButton {
                    id: row
                    required property var modelData
                    required property int index
                    objectName: "exportRow"
                    width: ListView.view.width
                    height: 60
                    radius: 10
                    focus: index === 0
                    accessibleName: modelData.name
                    accessibleDescription: modelData.url
                    Accessible.role: Accessible.CheckBox
                    Accessible.checkable: true
                    Accessible.checked: modelData.selected
                    tapAction: function () { exportView.dialogState.toggle(row.index) }
                    onActiveFocusChanged: if (activeFocus) ListView.view.positionViewAtIndex(index, ListView.Contain)
                    CheckBox {
                        id: check
                        anchors.verticalCenter: parent.verticalCenter
                        checked: row.modelData.selected
                        focusPolicy: Qt.NoFocus
                        Accessible.ignored: true
                        Material.accent: AppTheme.primary
                        onToggled: {
                            checked = Qt.binding(() => row.modelData.selected)
                            exportView.dialogState.toggle(row.index)
                        }
                    }
                    LibraryTypeIcon {
                        id: rowIcon
                        anchors.left: check.right
                        anchors.verticalCenter: parent.verticalCenter
                        source: row.modelData.icon
                    }
                    Column {
                        anchors.left: rowIcon.right
                        anchors.leftMargin: 10
                        anchors.right: parent.right
                        anchors.rightMargin: 6
                        anchors.verticalCenter: parent.verticalCenter
                        Text {
                            width: parent.width
                            text: row.modelData.name
                            textFormat: Text.PlainText
                            maximumLineCount: 1
                            elide: Text.ElideRight
                            color: AppTheme.titleColor
                            font.pixelSize: AppTheme.bodyLarge
                        }
                        Text {
                            width: parent.width
                            text: row.modelData.url
                            textFormat: Text.PlainText
                            maximumLineCount: 2
                            wrapMode: Text.WrapAnywhere
                            elide: Text.ElideRight
                            color: AppTheme.hintColor
                            font.pixelSize: AppTheme.bodySmall + 1
                        }
                    }
                }
            }

            Text {
                objectName: "noExportLibrary"
                visible: exportView.dialogState !== null && exportView.dialogState.loaded && list.count === 0
                width: parent.width
                // Hidden, the column gives it no room; shown, its padding spaces it.
                topPadding: 10
                bottomPadding: 10
                horizontalAlignment: Text.AlignHCenter
                text: qsTr("no_export_library")
                textFormat: Text.PlainText
                color: AppTheme.hintColor
                font.pixelSize: AppTheme.bodyMedium
            }

            Row {
                anchors.right: parent.right
                spacing: 8
                ShareDialogButton {
                    objectName: "selectAll"
                    width: 80
                    height: 30
                    radius: 15
                    filled: false
                    focus: list.count === 0
                    text: qsTr("selectAll")
                    tapAction: function () { exportView.dialogState.selectAll() }
                }
                ShareDialogButton {
                    objectName: "notSelectAll"
                    width: 80
                    height: 30
                    radius: 15
                    filled: false
                    text: qsTr("notSelectAll")
                    tapAction: function () { exportView.dialogState.notSelectAll() }
                }
            }

            Text {
                width: parent.width
                text: qsTr("export_note")
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: AppTheme.hintColor
                font.pixelSize: AppTheme.bodySmall + 1
            }

            LabeledTextField {
                id: passwordField
                objectName: "exportPassword"
                width: parent.width
                label: qsTr("password")
                labelWidth: 50
                hintText: qsTr("data_password")
                maxLength: 32
                obscureText: true
                onEdited: (value) => { if (exportView.dialogState) exportView.dialogState.password = value }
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
                objectName: "exportToClipboard"
                width: parent.width
                text: qsTr("export_to_clipboard")
                tapAction: function () { exportView.dialogState.exportToClipboard() }
            }
            ShareDialogButton {
                objectName: "exportToFile"
                width: parent.width
                text: qsTr("export_to_file")
                tapAction: function () { exportView.dialogState.exportToFile() }
            }
        }
    }
}
