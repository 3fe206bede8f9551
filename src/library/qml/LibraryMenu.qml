import QtQuick
import Tavolen.Ui

// The library page's menu: six stacked entries. Each closes the menu first, then acts through
// the page (`actions`: add, importList, exportList, batchEdit, sort, dataShare).
FocusScope {
    id: menu
    objectName: "libraryMenu"
    focus: true
    property var actions: null
    property var dialog: null
    // Entries whose dialog this build does not have are left out.
    property bool hasImport: true
    property bool hasExport: true

    implicitWidth: 300
    implicitHeight: column.implicitHeight

    function run(name) {
        const target = actions
        if (dialog)
            dialog.close()
        if (target && typeof target[name] === "function")
            target[name]()
    }

    Column {
        id: column
        width: parent.width
        spacing: 2
        Repeater {
            model: [
                { key: "add", action: "add", shown: true },
                { key: "import_action", action: "importList", shown: menu.hasImport },
                { key: "export_action", action: "exportList", shown: menu.hasExport },
                { key: "batch_edit", action: "batchEdit", shown: true },
                { key: "sort", action: "sort", shown: true },
                { key: "dataShare", action: "dataShare", shown: true }
            ]
            FocusButton {
                required property var modelData
                required property int index
                objectName: "menu_" + modelData.key
                visible: modelData.shown
                width: column.width
                height: visible ? 40 : 0
                radius: 20
                focus: index === 0
                accessibleName: qsTr(modelData.key)
                tapAction: function () { menu.run(modelData.action) }
                RoundedBox {
                    anchors.fill: parent
                    radius: 20
                    color: AppTheme.cardColor
                    Text {
                        width: column.width
                        height: 40
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        text: qsTr(modelData.key)
                        textFormat: Text.PlainText
                        color: AppTheme.bodyColor
                        font.pixelSize: AppTheme.bodyLarge
                    }
                }
            }
        }
    }
}
