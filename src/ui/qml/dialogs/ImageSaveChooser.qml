import QtQuick
import QtQuick.Dialogs

// The save-file chooser behind one call: choose(proposedName, done) opens the platform's save
// dialog (native through the desktop portal or the GTK theme where one runs, Qt's own otherwise)
// in `folder` with the proposed name, and calls done(path), with "" when the choice was cancelled.
Item {
    id: chooser
    objectName: "imageSaveChooser"
    readonly property alias dialog: saveDialog
    // Where the dialog opens (a file: URL).
    property url folder
    property var pending: null

    function choose(proposedName, done) {
        pending = done
        if (folder.toString() !== "")
            saveDialog.currentFolder = folder
        if (proposedName !== "")
            saveDialog.selectedFile = folder.toString() !== "" ? folder + "/" + encodeURIComponent(proposedName)
                                                               : "file:" + encodeURIComponent(proposedName)
        saveDialog.open()
    }

    function finish(path) {
        const done = pending
        pending = null
        if (typeof done === "function")
            done(path)
    }

    FileDialog {
        id: saveDialog
        objectName: "imageSaveDialog"
        fileMode: FileDialog.SaveFile
        nameFilters: [qsTr("image_files") + " (*.jpg *.jpeg *.png *.webp *.gif *.bmp)", qsTr("all_files") + " (*)"]
        onAccepted: {
            const url = selectedFile.toString()
            chooser.finish(url.startsWith("file://") ? decodeURIComponent(url.substring(7)) : url)
        }
        onRejected: chooser.finish("")
    }
}
