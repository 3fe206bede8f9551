import QtQuick
import QtQuick.Window
import Tavolen.Ui
import Tavolen.Library

// The library types of one group (optionally with "all") as rows; a tap closes the dialog, then
// hands the chosen option ({value, label, icon}) to selectAction.
FocusScope {
    id: picker
    objectName: "libraryTypePicker"
    focus: true
    property int kind: 0
    property bool includeAll: true
    property var selectAction: null
    // Set by the dialog that shows this content.
    property var dialog: null
    readonly property var options: LibraryTypes.options(kind, includeAll)

    implicitWidth: 320
    implicitHeight: Math.min(list.listView.contentHeight, Screen.height * 0.6)

    AppListView {
        id: list
        anchors.fill: parent
        focus: true
        accessibleName: qsTr("library")
        model: picker.options
        spacing: 2
        delegate: FocusButton {
            id: row
            required property var modelData
            required property int index
            objectName: "typeOption_" + modelData.value
            width: ListView.view.width
            height: 40
            focus: index === 0
            accessibleName: modelData.label
            tapAction: function () {
                const chosen = row.modelData
                const done = picker.selectAction
                if (picker.dialog)
                    picker.dialog.close()
                if (typeof done === "function")
                    done(chosen)
            }
            RoundedBox {
                anchors.fill: parent
                radius: 10
                color: AppTheme.cardColor
                horizontalPadding: 10
                Row {
                    height: 40
                    spacing: 10
                    LibraryTypeIcon {
                        visible: row.modelData.icon !== ""
                        anchors.verticalCenter: parent.verticalCenter
                        source: row.modelData.icon
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: row.modelData.label
                        textFormat: Text.PlainText
                        color: AppTheme.bodyColor
                        font.pixelSize: AppTheme.bodyLarge
                    }
                }
            }
        }
    }
}
