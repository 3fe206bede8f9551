import QtQuick
import QtQuick.Window
import Tavolen.Ui
import Tavolen.Library
import Tavolen.Exchange

// The library send dialog: the stored libraries of the chosen type with checkboxes, the type
// button, "selectAll" and "notSelectAll", the note that accounts and passwords travel in the
// clear, then "cancel" and "sure" (which leaves the dialog open).
FocusScope {
    id: sendView
    objectName: "sendLibraryDialog"
    focus: true
    property LibrarySendDialogState dialogState: null
    property var dialog: null
    readonly property var entries: dialogState ? dialogState.entries : []

    implicitWidth: 320
    implicitHeight: 460

    function close() { if (sendView.dialog) sendView.dialog.close() }
    function openTypePicker() {
        const w = sendView.Window.window
        return w ? w.showAppDialog(typePickerComponent, { accessibleName: qsTr("library") }) : null
    }

    onDialogStateChanged: if (dialogState) dialogState.load()

    Component {
        id: typePickerComponent
        LibraryTypePickerDialog {
            kind: 0
            includeAll: true
            selectAction: function (option) {
                if (sendView.dialogState)
                    sendView.dialogState.selectType(option.value, option.label)
            }
        }
    }

    AppListView {
        id: list
        objectName: "sendLibraryList"
        anchors.top: parent.top
        anchors.bottom: tools.top
        anchors.bottomMargin: 10
        width: parent.width
        focus: true
        accessibleName: qsTr("sendLibrary")
        // By count: a changed choice updates the rows in place, so the focus and the scroll stay.
        model: sendView.entries.length
        spacing: 2
        delegate: SendRow {
            required property int index
            readonly property var entry: sendView.entries[index] || ({})
            objectName: "sendLibraryRow_" + entry.id
            width: ListView.view.width
            focus: index === 0
            name: entry.name || ""
            url: entry.url || ""
            icon: entry.icon || ""
            selected: !!entry.selected
            toggleAction: function () { sendView.dialogState.toggle(index) }
            onActiveFocusChanged: if (activeFocus) ListView.view.positionViewAtIndex(index, ListView.Contain)
        }
    }

    Column {
        id: tools
        anchors.bottom: parent.bottom
        width: parent.width
        spacing: 10

        Flow {
            width: parent.width
            spacing: 8
            ShareDialogButton {
                id: typeButton
                objectName: "sendLibraryType"
                width: Math.max(80, typeText.implicitWidth + 40)
                height: 30
                radius: 15
                filled: false
                accessibleName: typeText.text
                tapAction: sendView.openTypePicker
                Row {
                    anchors.centerIn: parent
                    spacing: 2
                    Text {
                        id: typeText
                        anchors.verticalCenter: parent.verticalCenter
                        text: sendView.dialogState ? sendView.dialogState.typeLabel : ""
                        textFormat: Text.PlainText
                        color: AppTheme.bodyColor
                        font.pixelSize: AppTheme.bodySmall + 1
                    }
                    PathIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 18
                        height: 18
                        path: Icons.arrowDropDown
                        color: AppTheme.bodyColor
                    }
                }
            }
            ShareDialogButton {
                objectName: "selectAll"
                width: 80
                height: 30
                radius: 15
                filled: false
                text: qsTr("selectAll")
                tapAction: function () { if (sendView.dialogState) sendView.dialogState.selectAll() }
            }
            ShareDialogButton {
                objectName: "notSelectAll"
                width: 80
                height: 30
                radius: 15
                filled: false
                text: qsTr("notSelectAll")
                tapAction: function () { if (sendView.dialogState) sendView.dialogState.notSelectAll() }
            }
        }

        Text {
            objectName: "sendLibraryNote"
            width: parent.width
            text: qsTr("send_library_note")
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: AppTheme.hintColor
            font.pixelSize: AppTheme.bodySmall
        }

        Row {
            width: parent.width
            spacing: 10
            ShareDialogButton {
                objectName: "sendCancel"
                width: (parent.width - parent.spacing) / 2
                filled: false
                text: qsTr("cancel")
                tapAction: sendView.close
            }
            ShareDialogButton {
                objectName: "sendSure"
                width: (parent.width - parent.spacing) / 2
                text: qsTr("sure")
                tapAction: function () { if (sendView.dialogState) sendView.dialogState.send() }
            }
        }
    }
}
