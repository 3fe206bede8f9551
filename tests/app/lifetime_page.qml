import QtQuick
import QtQuick.Controls
import Tavolen.Ui

// A page that reads its controller in bindings, as every real page does, and a button that asks
// the controller to leave.
AppPage {
    id: page
    objectName: "lifetimePage"
    header: AppTitleBar { title: page.controller.label }

    Column {
        Text {
            objectName: "labelText"
            text: page.controller.label + " " + page.controller.answers
        }
        FocusButton {
            objectName: "leaveButton"
            tapAction: () => page.controller.leave()
            RoundedBox { Text { text: page.controller.label.toUpperCase() } }
        }
    }
}
