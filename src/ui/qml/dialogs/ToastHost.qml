import QtQuick
import QtQuick.Controls
import Tavolen.Ui

// Holds the toasts over the page (the root view places it above the dialogs too). Toasts are neither queued nor merged: each lies
// over the earlier ones, the newest on top. It takes no input besides the close buttons.
Item {
    id: host
    // A ToastService whose messages are shown; may be null.
    property QtObject toastService: null
    readonly property int count: d.count
    // How long a toast stays, from its creation, in ms.
    property int lifetime: 3000

    // The root view puts the host into the window's overlay, above the dialogs.
    anchors.fill: parent
    z: 10000

    function show(message) {
        const t = toastComponent.createObject(host, { message: message, lifetime: host.lifetime })
        d.count += 1
        t.Component.destruction.connect(() => { d.count -= 1 })
        return t
    }

    QtObject {
        id: d
        property int count: 0
    }

    Component {
        id: toastComponent
        Toast {}
    }

    Connections {
        target: host.toastService
        function onToastRequested(message) { host.show(message) }
    }

    onToastServiceChanged: {
        if (toastService) {
            const pending = toastService.takePending()
            for (let i = 0; i < pending.length; ++i)
                show(pending[i])
        }
    }
}
