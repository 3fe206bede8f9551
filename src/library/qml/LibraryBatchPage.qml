import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Tavolen.Ui
import Tavolen.Library

// Every stored library as a selectable row: select, check availability, change the flags of all
// selected libraries at once or delete them (actions button at the top right).
AppPage {
    id: page
    objectName: "libraryBatchPage"
    readonly property LibraryBatchCtr ctr: controller
    title: qsTr("batch_edit")

    function win() { return page.Window.window }
    function openActions() {
        const w = win()
        return w ? w.showPopover(actionsButton, actionsComponent, { accessibleName: qsTr("batch_edit") }) : null
    }
    function openTypeFilter() {
        const w = win()
        return w ? w.showAppDialog(filterPickerComponent, { accessibleName: qsTr("library") }) : null
    }

    header: AppTitleBar {
        title: page.title
        showBack: page.StackView.index > 0
        IconButton {
            id: actionsButton
            objectName: "actionsButton"
            iconPath: Icons.menu
            iconSize: 24
            accessibleName: qsTr("batch_edit")
            tapAction: page.openActions
        }
    }

    Component {
        id: actionsComponent
        LibraryBatchActions { ctr: page.ctr }
    }
    Component {
        id: filterPickerComponent
        LibraryTypePickerDialog {
            kind: 0
            includeAll: true
            selectAction: function (option) { page.ctr.selectType(option.value, option.label) }
        }
    }

    Item {
        anchors.fill: parent

        LibraryBatchToolbar {
            id: toolbar
            x: 20
            y: 6
            width: parent.width - 40
            ctr: page.ctr
            openTypeFilter: page.openTypeFilter
        }

        Text {
            id: counter
            objectName: "selectionCounter"
            anchors.right: parent.right
            anchors.rightMargin: 20
            y: toolbar.y + toolbar.height + 6
            text: page.ctr ? page.ctr.selectedCount + "/" + page.ctr.items.count : ""
            textFormat: Text.PlainText
            color: AppTheme.bodyColor
            font.pixelSize: AppTheme.bodyMedium
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        Text {
            id: errorLine
            objectName: "batchError"
            visible: page.ctr && page.ctr.error !== ""
            x: 20
            anchors.top: counter.bottom
            width: parent.width - 40
            height: visible ? implicitHeight + 6 : 0
            text: page.ctr ? page.ctr.error : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: "red"
            font.pixelSize: AppTheme.bodyMedium
        }

        LibraryBatchList {
            objectName: "batchList"
            anchors.top: errorLine.bottom
            anchors.topMargin: 10
            anchors.bottom: parent.bottom
            width: parent.width
            ctr: page.ctr
        }
    }
}
