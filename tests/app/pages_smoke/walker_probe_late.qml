import QtQuick
import Tavolen.Ui

// A page whose third control comes up only once the walk has left the control next to it: the
// walker must go back to it. The lower button keeps every arrow but Up (the first key it gets
// brings the late one up), so only the first one leads to the late one.
AppPage {
    id: page
    objectName: "walkerLateProbePage"
    header: AppTitleBar { title: "late probe" }

    FocusButton {
        objectName: "probeFirst"
        x: 40; y: 40
        focus: true
        RoundedBox { padding: 8; Text { text: "first" } }
    }
    FocusButton {
        id: lower
        objectName: "probeLower"
        x: 40; y: 120
        Keys.onPressed: (event) => {
            late.visible = true
            event.accepted = event.key !== Qt.Key_Up
        }
        RoundedBox { padding: 8; Text { text: "lower" } }
    }
    FocusButton {
        id: late
        objectName: "probeLate"
        x: 300; y: 40
        // Shown once the lower button got a key.
        visible: false
        RoundedBox { padding: 8; Text { text: "late" } }
    }
}
