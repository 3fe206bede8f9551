import QtQuick
import Tavolen.Ui

// Opens the app's dialogs (showAppDialog) and hands them to the navigator, so that the shared
// back action closes the topmost one.
Item {
    id: host
    property QtObject navigator: null

    // `content`: a Component. Options: title, contentPadding (number or {left, top, right,
    // bottom}), actions (list of Components), barrierDismissible (default true), accessibleName
    // (what a screen reader says; the title by default). Answers the dialog.
    function open(content, options) {
        const o = options || {}
        const dialog = dialogComponent.createObject(host, {
            contentComponent: content,
            title: o.title || "",
            contentPadding: o.contentPadding,
            actions: o.actions || [],
            barrierDismissible: o.barrierDismissible !== false,
            accessibleName: o.accessibleName || "",
            navigator: host.navigator,
            overlayId: host.navigator ? host.navigator.openOverlay() : 0
        })
        dialog.open()
        return dialog
    }

    Component {
        id: dialogComponent
        AppDialog {}
    }
}
