import QtQuick
import QtQuick.Controls
import Tavolen.Ui
import "Accessibility.js" as A11y

// The app's standard modal dialog; opened through DialogHost.open (showAppDialog).
Popup {
    id: dialog

    property string title
    readonly property bool hasTitle: title !== ""
    property Component contentComponent: null
    // Components of the action buttons, shown unchanged under the content.
    property var actions: []
    property bool barrierDismissible: true
    // What a screen reader says for the dialog; the title, else the content's first text.
    property string accessibleName: ""
    // Left, top, right, bottom; the top is 20 with a title and 30 without.
    property var contentPadding: undefined
    readonly property var resolvedPadding: {
        const p = contentPadding
        if (typeof p === "number")
            return [p, p, p, p]
        if (p && typeof p === "object")
            return [p.left || 0, p.top || 0, p.right || 0, p.bottom || 0]
        return [20, hasTitle ? 20 : 30, 20, 30]
    }
    // The router's id of this dialog, and the router (both may be unset).
    property int overlayId: 0
    property QtObject navigator: null
    readonly property alias contentItemLoader: loader

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    dim: true
    focus: true
    padding: 0
    closePolicy: barrierDismissible ? Popup.CloseOnEscape | Popup.CloseOnPressOutside : Popup.CloseOnEscape
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.54) }

    background: Rectangle {
        color: AppTheme.pageBackground
        radius: 16
    }

    contentItem: Column {
        Text {
            visible: dialog.hasTitle
            width: parent.width
            topPadding: 20
            horizontalAlignment: Text.AlignHCenter
            text: dialog.title
            textFormat: Text.PlainText
            color: AppTheme.titleColor
            font.pixelSize: AppTheme.titleMedium
            font.weight: Font.Bold
        }
        Item {
            implicitWidth: loader.implicitWidth + dialog.resolvedPadding[0] + dialog.resolvedPadding[2]
            implicitHeight: loader.implicitHeight + dialog.resolvedPadding[1] + dialog.resolvedPadding[3]
            width: Math.max(implicitWidth, actionRow.implicitWidth)
            height: implicitHeight
            Loader {
                id: loader
                x: dialog.resolvedPadding[0]
                y: dialog.resolvedPadding[1]
                sourceComponent: dialog.contentComponent
                focus: true
                onLoaded: {
                    if (item.hasOwnProperty("dialog"))
                        item.dialog = dialog
                }
            }
        }
        Row {
            id: actionRow
            anchors.right: parent.right
            anchors.rightMargin: 12
            spacing: 8
            bottomPadding: dialog.actions.length > 0 ? 12 : 0
            Repeater {
                model: dialog.actions
                Loader {
                    sourceComponent: modelData
                    onLoaded: {
                        if (item.hasOwnProperty("dialog"))
                            item.dialog = dialog
                    }
                }
            }
        }
    }

    // The popup's own item is what assistive technology sees of it.
    Binding {
        target: dialog.contentItem.parent ? dialog.contentItem.parent.Accessible : null
        property: "role"
        value: Accessible.Dialog
    }
    Binding {
        target: dialog.contentItem.parent ? dialog.contentItem.parent.Accessible : null
        property: "name"
        value: dialog.accessibleName !== "" ? dialog.accessibleName
                                            : (dialog.title !== "" ? dialog.title : A11y.textOf(loader.item))
    }

    onClosed: {
        if (navigator && overlayId)
            navigator.overlayClosed(overlayId)
        destroy()
    }

    Connections {
        target: dialog.navigator
        function onOverlayCloseRequested(id) {
            if (id === dialog.overlayId)
                dialog.close()
        }
    }
}
