import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Tavolen.Ui
import Tavolen.Exchange

// The body of the send dialogs for API sources: the stored entries with checkboxes, "cancel" and
// "sure". "sure" sends the chosen ones and leaves the dialog open; nothing stored closes it.
FocusScope {
    id: sendView
    focus: true
    property ApiSendDialogState dialogState: null
    property var dialog: null
    readonly property var entries: dialogState ? dialogState.entries : []

    implicitWidth: 320
    implicitHeight: 460

    function close() { if (sendView.dialog) sendView.dialog.close() }

    // Nothing stored: the toast has shown; the dialog goes once its opening has run.
    onDialogStateChanged: if (dialogState && !dialogState.load()) Qt.callLater(sendView.close)

    AppListView {
        id: list
        objectName: "sendApiList"
        anchors.top: parent.top
        anchors.bottom: buttons.top
        anchors.bottomMargin: 10
        width: parent.width
        focus: true
        accessibleName: sendView.dialog ? sendView.dialog.title : ""
        // By count: a changed choice updates the rows in place, so the focus and the scroll stay.
        model: sendView.entries.length
        spacing: 2
        delegate: SendRow {
            required property int index
            readonly property var entry: sendView.entries[index] || ({})
            objectName: "sendApiRow_" + index
            width: ListView.view.width
            focus: index === 0
            name: entry.name || ""
            url: entry.url || ""
            selected: !!entry.selected
            toggleAction: function () { sendView.dialogState.toggle(index) }
            onActiveFocusChanged: if (activeFocus) ListView.view.positionViewAtIndex(index, ListView.Contain)
        }
    }

    Row {
        id: buttons
        anchors.bottom: parent.bottom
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
