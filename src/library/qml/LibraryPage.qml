import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Tavolen.Ui
import Tavolen.Library
import "LibraryNav.js" as Nav

// Every stored library with its type filter and the menu of library actions. On "/library" the
// menu button sits in the title bar; as the home tab there is no title bar and the button sits
// beside the filter, so it shows exactly once.
AppPage {
    id: page
    objectName: "libraryPage"
    readonly property LibraryCtr ctr: controller
    readonly property bool onHome: routeName === "/home"
    readonly property bool onLibraryRoute: routeName === "/library"
    title: qsTr("library")

    function win() { return page.Window.window }
    function toast(text) { const w = win(); if (w && w.showToast) w.showToast(text) }
    function dialog(component, options) { const w = win(); return w ? w.showAppDialog(component, options || {}) : null }

    function openMenu() { return dialog(menuComponent, { accessibleName: qsTr("library") }) }
    function openTypeFilter() { return dialog(filterPickerComponent, { accessibleName: qsTr("library") }) }
    // The menu's entries.
    readonly property var menuActions: ({
        add: function () { page.dialog(addPickerComponent, { accessibleName: qsTr("add") }) },
        importList: function () {
            page.openExchangeDialog(page.ctr.importDialog, qsTr("library_import"),
                                    function (owner) { return page.ctr.createImportState(owner) })
        },
        exportList: function () {
            page.openExchangeDialog(page.ctr.exportDialog, qsTr("library_export"),
                                    function (owner) { return page.ctr.createExportState(owner) })
        },
        batchEdit: function () { page.win().navigate("/libraryBatch") },
        sort: function () { page.dialog(sortComponent, { title: qsTr("library_sort") }) },
        dataShare: function () { page.win().navigate("/dataShare") }
    })

    // A dialog of a higher layer by address; its content gets its state as `dialogState`.
    function openExchangeDialog(address, title, makeState) {
        if (address.toString() === "")
            return null
        const component = Qt.createComponent(address)
        if (component.status !== Component.Ready) {
            console.warn(component.errorString())
            return null
        }
        const d = dialog(component, { title: title })
        const content = d ? d.contentItemLoader.item : null
        if (content)
            content.dialogState = makeState(content)
        return d
    }
    // An import dialog's run: its progress, which a tap outside does not close.
    function openImportProgress(run) {
        const d = dialog(importProgressComponent, { title: qsTr("import_library"), barrierDismissible: false })
        const content = d ? d.contentItemLoader.item : null
        if (content)
            content.run = run
    }
    Connections {
        target: page.ctr
        function onImportStarted(run) { page.openImportProgress(run) }
    }
    Component {
        id: importProgressComponent
        LibraryImportProgressDialog {}
    }

    header: AppTitleBar {
        visible: !page.onHome
        height: visible ? implicitHeight : 0
        title: page.title
        showBack: page.StackView.index > 0
        IconButton {
            objectName: "menuButton"
            visible: page.onLibraryRoute
            iconPath: Icons.menu
            iconSize: 24
            accessibleName: qsTr("library")
            tapAction: page.openMenu
        }
    }

    Component {
        id: menuComponent
        LibraryMenu {
            actions: page.menuActions
            hasImport: page.ctr.importDialog.toString() !== ""
            hasExport: page.ctr.exportDialog.toString() !== ""
        }
    }
    Component {
        id: filterPickerComponent
        LibraryTypePickerDialog {
            kind: 0
            includeAll: true
            selectAction: function (option) { page.ctr.selectType(option.value, option.label) }
        }
    }
    Component {
        id: addPickerComponent
        LibraryTypePickerDialog {
            kind: 0
            includeAll: false
            selectAction: function (option) { Nav.openLibraryEdit(page.win(), parseInt(option.value), null) }
        }
    }
    Component {
        id: sortComponent
        LibrarySortDialog { sortCtr: page.ctr.createSortCtr() }
    }

    Item {
        anchors.fill: parent

        // No library to list (none stored, or none of the chosen type): the way to add one. First
        // in the Tab order and focused while shown.
        Column {
            id: emptyView
            objectName: "libraryEmptyView"
            readonly property bool shown: !!page.ctr && page.ctr.libraries.count === 0 && page.ctr.error === ""
            visible: shown
            anchors.horizontalCenter: parent.horizontalCenter
            y: filterRow.height + Math.max(0, (parent.height - filterRow.height - height) / 2 - 40)
            spacing: 16
            Image {
                anchors.horizontalCenter: parent.horizontalCenter
                source: "qrc:/assets/images/ic_status_empty.png"
                width: 120
                height: 120
                // Decoded at the size shown, not at the file's 400 px.
                sourceSize: Qt.size(120, 120)
                fillMode: Image.PreserveAspectFit
            }
            FocusButton {
                id: addButton
                objectName: "libraryAddButton"
                anchors.horizontalCenter: parent.horizontalCenter
                focus: emptyView.shown
                radius: 20
                width: Math.max(140, addLabel.implicitWidth + 40)
                height: 40
                accessibleName: addLabel.text
                tapAction: function () { page.menuActions.add() }
                RoundedBox {
                    anchors.fill: parent
                    radius: 20
                    color: AppTheme.primary
                    Text {
                        id: addLabel
                        anchors.centerIn: parent
                        text: qsTr("add")
                        textFormat: Text.PlainText
                        color: "white"
                        font.pixelSize: AppTheme.bodyLarge
                    }
                }
            }
        }

        Item {
            id: filterRow
            width: parent.width
            height: 48
            LibraryTypeFilterButton {
                id: filterButton
                objectName: "typeFilter"
                anchors.left: parent.left
                anchors.leftMargin: 20
                anchors.verticalCenter: parent.verticalCenter
                label: page.ctr ? page.ctr.selectedTypeLabel : ""
                focus: !emptyView.shown
                tapAction: page.openTypeFilter
            }
            IconButton {
                objectName: "rowMenuButton"
                visible: !page.onLibraryRoute
                anchors.right: parent.right
                anchors.rightMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                iconPath: Icons.menu
                iconSize: 24
                accessibleName: qsTr("library")
                tapAction: page.openMenu
            }
        }

        Text {
            id: errorLine
            objectName: "libraryError"
            visible: page.ctr && page.ctr.error !== ""
            anchors.top: filterRow.bottom
            x: 20
            width: parent.width - 40
            height: visible ? implicitHeight + 6 : 0
            text: page.ctr ? page.ctr.error : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: "red"
            font.pixelSize: AppTheme.bodyMedium
        }

        AppListView {
            id: list
            objectName: "libraryList"
            anchors.top: errorLine.bottom
            anchors.bottom: parent.bottom
            width: parent.width
            shrinkWrap: false
            accessibleName: qsTr("library")
            model: page.ctr ? page.ctr.libraries : null
            delegate: LibraryListCell {
                width: ListView.view.width - 40
                x: 20
                openAction: function (type, id) { Nav.openLibraryEdit(page.win(), type, id) }
            }
        }
    }
}
