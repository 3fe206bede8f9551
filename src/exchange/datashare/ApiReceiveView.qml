import QtQuick
import Tavolen.Ui
import Tavolen.Exchange

// The API sources another installation sent, as they arrived (at most 300 high, then it
// scrolls), with "cancel" (nothing is stored) and "sure" (merged into the stored list).
FocusScope {
    id: receiveView
    focus: true
    property ApiReceiveConfirm confirm: null
    property var dialog: null

    implicitWidth: 320
    implicitHeight: column.implicitHeight

    function answer(sure) {
        if (receiveView.confirm) {
            if (sure)
                receiveView.confirm.sure()
            else
                receiveView.confirm.cancel()
        }
        if (receiveView.dialog)
            receiveView.dialog.close()
    }

    Column {
        id: column
        width: receiveView.width
        spacing: 20

        AppListView {
            id: list
            objectName: "receivedApis"
            width: parent.width
            height: Math.min(300, list.listView.contentHeight)
            accessibleName: receiveView.confirm ? qsTr(receiveView.confirm.title) : ""
            model: receiveView.confirm ? receiveView.confirm.entries : []
            delegate: FocusButton {
                id: entryRow
                required property var modelData
                required property int index
                width: ListView.view.width
                height: Math.max(44, info.implicitHeight + 8)
                radius: 10
                accessibleName: modelData.name
                accessibleDescription: modelData.url
                onActiveFocusChanged: if (activeFocus) ListView.view.positionViewAtIndex(index, ListView.Contain)
                Column {
                    id: info
                    anchors.left: parent.left
                    anchors.leftMargin: 6
                    anchors.right: parent.right
                    anchors.rightMargin: 6
                    anchors.verticalCenter: parent.verticalCenter
                    Text {
                        width: parent.width
                        text: entryRow.modelData.name
                        textFormat: Text.PlainText
                        maximumLineCount: 1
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
                tapAction: function () { receiveView.answer(false) }
            }
            ShareDialogButton {
                objectName: "receiveSure"
                width: (parent.width - parent.spacing) / 2
                focus: true
                text: qsTr("sure")
                tapAction: function () { receiveView.answer(true) }
            }
        }
    }
}
