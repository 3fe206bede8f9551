import QtQuick
import Tavolen.Ui
import Tavolen.Library

// Opens the library dialogs that only other layers open (import progress, chooser) in a window.
Item {
    id: probe
    property var run: null
    property var libraries: []
    property var current: null
    property var chosen: null

    function openImport(win) {
        return win.showAppDialog(importComponent, { title: qsTr("import_library"), barrierDismissible: false })
    }
    function openChooser(win) {
        return win.showAppDialog(chooserComponent, {})
    }

    Component {
        id: importComponent
        LibraryImportProgressDialog { run: probe.run }
    }
    Component {
        id: chooserComponent
        LibraryChooserDialog {
            kind: 0
            libraries: probe.libraries
            currentLibrary: probe.current
            selectAction: function (library) { probe.chosen = library }
        }
    }
}
