import QtQuick
import QtQuick.Dialogs

// The folder chooser behind one call: choose(done) opens the platform's folder dialog (native
// through the desktop portal or the GTK theme where one runs, Qt's own otherwise) and calls
// done(path), with "" when the choice was cancelled or failed.
Item {
    id: chooser
    objectName: "folderChooser"
    readonly property alias dialog: folderDialog
    property var pending: null

    function choose(done) {
        pending = done
        folderDialog.open()
    }

    function finish(path) {
        const done = pending
        pending = null
        if (typeof done === "function")
            done(path)
    }

    FolderDialog {
        id: folderDialog
        objectName: "folderDialog"
        onAccepted: {
            const url = selectedFolder.toString()
            chooser.finish(url.startsWith("file://") ? decodeURIComponent(url.substring(7)) : url)
        }
        onRejected: chooser.finish("")
    }
}
