import QtQuick
import QtQuick.Window
import Tavolen.Ui
import Tavolen.Library

// Switches the library of a home tab: the given libraries ({id, name, type, icon} maps) under a
// type filter of the tab's group, the current one bordered and scrolled into view 100 ms after
// the first frame. A tap hands the library to selectAction, then closes.
FocusScope {
    id: chooser
    objectName: "libraryChooser"
    focus: true
    property int kind: 0
    property var libraries: []
    property var currentLibrary: null
    property var selectAction: null
    property var dialog: null

    readonly property var typeOptions: LibraryTypes.options(kind, true)
    property var selectedType: typeOptions.length > 0 ? typeOptions[0] : ({ value: "0", label: "" })
    property var shownLibraries: []
    readonly property alias listView: list.listView

    implicitWidth: 320
    implicitHeight: Math.min(Screen.height / 2, filter.height + 10 + list.listView.contentHeight)

    function filterByType(value) {
        for (const o of typeOptions) {
            if (o.value === value) {
                selectedType = o
                break
            }
        }
        shownLibraries = value === "0" ? libraries
                                       : libraries.filter(function (l) { return String(l.type) === value })
    }
    function currentIndex() {
        if (!currentLibrary)
            return -1
        for (let i = 0; i < shownLibraries.length; ++i) {
            if (shownLibraries[i].id === currentLibrary.id)
                return i
        }
        return -1
    }
    function scrollToCurrent() {
        const i = currentIndex()
        if (i >= 0)
            list.listView.positionViewAtIndex(i, ListView.Contain)
    }

    Component.onCompleted: filterByType(selectedType.value)
    AfterFirstFrame {
        id: reveal
        delay: 100
        onElapsed: {
            chooser.scrollToCurrent()
            const i = chooser.currentIndex()
            const item = i >= 0 ? list.listView.itemAtIndex(i) : null
            if (item)
                item.forceActiveFocus()
        }
    }

    Component {
        id: pickerComponent
        LibraryTypePickerDialog {
            kind: chooser.kind
            includeAll: true
            selectAction: function (option) { chooser.filterByType(option.value) }
        }
    }

    LibraryTypeFilterButton {
        id: filter
        objectName: "chooserTypeFilter"
        label: chooser.selectedType.label
        focus: true
        tapAction: function () {
            const w = chooser.Window.window
            if (w && w.showAppDialog)
                w.showAppDialog(pickerComponent, { title: qsTr("library") })
        }
    }

    AppListView {
        id: list
        objectName: "chooserList"
        anchors.top: filter.bottom
        anchors.topMargin: 10
        anchors.bottom: parent.bottom
        width: parent.width
        shrinkWrap: false
        accessibleName: qsTr("library")
        model: chooser.shownLibraries
        spacing: 2
        delegate: FocusButton {
            id: row
            objectName: "chooserRow"
            required property var modelData
            required property int index
            readonly property bool current: chooser.currentLibrary !== null && modelData.id === chooser.currentLibrary.id
            width: ListView.view.width
            height: box.implicitHeight
            radius: 10
            accessibleName: modelData.name
            tapAction: function () {
                const chosen = row.modelData
                const done = chooser.selectAction
                if (typeof done === "function")
                    done(chosen)
                if (chooser.dialog)
                    chooser.dialog.close()
            }
            RoundedBox {
                id: box
                objectName: "chooserRowBox"
                width: parent.width
                radius: 10
                color: AppTheme.cardColor
                borderColor: row.current ? AppTheme.primary : "transparent"
                borderWidth: 1
                padding: 10
                Row {
                    spacing: 10
                    LibraryTypeIcon { anchors.verticalCenter: parent.verticalCenter; source: row.modelData.icon }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        width: box.width - 56
                        text: row.modelData.name
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        color: AppTheme.bodyColor
                        font.pixelSize: AppTheme.bodyLarge
                    }
                }
            }
        }
    }
}
