import QtQuick
import Tavolen.Ui
import Tavolen.Library
import Tavolen.Exchange

// The question whether libraries sent from another installation are imported: each entry with
// its type icon, name and address, then "cancel" (nothing is imported) and "sure" (the import
// and its progress dialog).
FocusScope {
    id: confirmView
    objectName: "libraryReceiveConfirm"
    focus: true
    property LibraryReceiveConfirm confirm: null
    property var dialog: null

    implicitWidth: 320
    implicitHeight: column.implicitHeight

    function answer(sure) {
        if (confirmView.confirm) {
            if (sure)
                confirmView.confirm.sure()
            else
                confirmView.confirm.cancel()
        }
        if (confirmView.dialog)
            confirmView.dialog.close()
    }

    Column {
        id: column
        width: confirmView.width
        spacing: 10

        AppListView {
            id: list
            objectName: "receivedLibraries"
            width: parent.width
            height: Math.min(300, list.listView.contentHeight)
            accessibleName: qsTr("import_library")
            model: confirmView.confirm ? confirmView.confirm.entries : []
            delegate: FocusButton {
                id: entryRow
                required property var modelData
                width: ListView.view.width
                height: Math.max(44, info.implicitHeight + 8)
                radius: 10
                accessibleName: modelData.name
                LibraryTypeIcon {
                    id: entryIcon
                    anchors.verticalCenter: parent.verticalCenter
                    source: entryRow.modelData.icon
                }
                Column {
                    id: info
                    anchors.left: entryIcon.right
                    anchors.leftMargin: 10
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    Text {
                        width: parent.width
                        text: entryRow.modelData.name
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        color: AppTheme.titleColor
                        font.pixelSize: AppTheme.bodyLarge
                    }
                    Text {
                        width: parent.width
                        text: entryRow.modelData.url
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

        Row {
            width: parent.width
            spacing: 10
            ShareDialogButton {
                objectName: "receiveCancel"
                width: (parent.width - parent.spacing) / 2
                filled: false
                text: qsTr("cancel")
                tapAction: function () { confirmView.answer(false) }
            }
            ShareDialogButton {
                objectName: "receiveSure"
                width: (parent.width - parent.spacing) / 2
                focus: true
                text: qsTr("sure")
                tapAction: function () { confirmView.answer(true) }
            }
        }
    }
}
