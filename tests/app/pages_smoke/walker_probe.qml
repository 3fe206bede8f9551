import QtQuick
import Tavolen.Ui

// A page with the faults the page walker must find: a control no arrow reaches (the first one
// keeps every arrow), a text that is a translation key, and a warning from its script.
AppPage {
    id: page
    objectName: "walkerProbePage"
    header: AppTitleBar { title: "probe" }

    FocusButton {
        id: trap
        objectName: "probeTrap"
        x: 40; y: 40
        focus: true
        Keys.onPressed: (event) => { event.accepted = true }
        RoundedBox { padding: 8; Text { text: "trap" } }
    }
    FocusButton {
        objectName: "probeUnreached"
        x: 40; y: 120
        RoundedBox { padding: 8; Text { text: "unreached" } }
    }
    Text {
        x: 40; y: 200
        text: "noData"
    }
    Component.onCompleted: console.warn("probe warning")
}
