import QtQuick
import Tavolen.Ui

// A scene for the image viewer tests: viewers opened on demand, with a save dialog the test
// answers.
Item {
    id: root
    width: 800
    height: 600

    function open(props) {
        const viewer = viewerComponent.createObject(root, props)
        viewer.saveChooser = chooser
        viewer.open()
        return viewer
    }

    property alias chooser: chooser
    QtObject {
        id: chooser
        objectName: "fakeSaveChooser"
        // What the user picks; "" cancels.
        property string answer
        property string proposedName
        property int calls: 0
        function choose(proposedName, done) {
            calls++
            chooser.proposedName = proposedName
            done(answer)
        }
    }

    Component {
        id: viewerComponent
        ImageViewerPage {}
    }
}
