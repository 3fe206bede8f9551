import QtQuick

// The save chooser of pictures: choose(proposedName, done) opens the platform's save dialog in
// `folder` with the proposed name, and calls done(path), with "" when the choice was cancelled.
Item {
    id: chooser
    objectName: "imageSaveChooser"
    readonly property alias dialog: files.dialog
    // Where the dialog opens (a file: URL).
    property url folder

    function choose(proposedName, done) {
        files.chooseSave("", proposedName, folder,
                         [qsTr("image_files") + " (*.jpg *.jpeg *.png *.webp *.gif *.bmp)", qsTr("all_files") + " (*)"],
                         done)
    }

    FileChooser { id: files }
}
