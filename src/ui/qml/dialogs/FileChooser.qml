import QtQuick
import QtQuick.Dialogs

// The platform's file dialogs behind two calls (native through the desktop portal or the GTK
// theme where one runs, Qt's own otherwise). chooseSave(title, proposedName, folder, nameFilters,
// done) and chooseOpen(title, nameFilters, done) call done(path), with "" when cancelled. With
// `pickers` (a WindowFilePickers) set, the chooser answers that object's requests.
Item {
    id: chooser
    readonly property alias dialog: fileDialog
    property QtObject pickers: null
    property var pending: null

    function localPath(url) {
        const text = url.toString()
        return text.startsWith("file://") ? decodeURIComponent(text.substring(7)) : text
    }

    function chooseSave(title, proposedName, folder, nameFilters, done) {
        pending = done
        fileDialog.title = title || ""
        fileDialog.fileMode = FileDialog.SaveFile
        fileDialog.nameFilters = nameFilters && nameFilters.length > 0 ? nameFilters : [qsTr("all_files") + " (*)"]
        const where = folder ? folder.toString() : ""
        if (where !== "")
            fileDialog.currentFolder = where
        if (proposedName !== "")
            fileDialog.selectedFile = where !== "" ? where + "/" + encodeURIComponent(proposedName)
                                                   : "file:" + encodeURIComponent(proposedName)
        fileDialog.open()
    }

    function chooseOpen(title, nameFilters, done) {
        pending = done
        fileDialog.title = title || ""
        fileDialog.fileMode = FileDialog.OpenFile
        fileDialog.nameFilters = nameFilters && nameFilters.length > 0 ? nameFilters : [qsTr("all_files") + " (*)"]
        fileDialog.open()
    }

    function finish(path) {
        const done = pending
        pending = null
        if (typeof done === "function")
            done(path)
    }

    Connections {
        target: chooser.pickers
        ignoreUnknownSignals: true
        function onOpenRequested(request, nameFilters) {
            const pickers = chooser.pickers
            chooser.chooseOpen("", [nameFilters.join(" ") + " (" + nameFilters.join(" ") + ")"],
                               function (path) { pickers.answer(request, path !== "" ? [path] : []) })
        }
        function onSaveRequested(request, title, proposedName) {
            const pickers = chooser.pickers
            chooser.chooseSave(title, proposedName, "", [],
                               function (path) { pickers.answer(request, path !== "" ? [path] : []) })
        }
    }

    FileDialog {
        id: fileDialog
        objectName: "fileChooserDialog"
        onAccepted: chooser.finish(chooser.localPath(selectedFile))
        onRejected: chooser.finish("")
    }
}
