import QtQuick
import Tavolen.Ui
import Tavolen.Library

// Opens the library import progress dialog, which no page opens yet, in a window.
Item {
    id: probe
    property var run: null

    function openImport(win) {
        return win.showAppDialog(importComponent, { title: qsTr("import_library"), barrierDismissible: false })
    }

    Component {
        id: importComponent
        LibraryImportProgressDialog { run: probe.run }
    }
}
