import QtQuick
import QtQuick.Controls
import Tavolen.Ui

// The view of a load state: LOADING (0), EMPTY (1), ERROR (2) or the content (MAIN and anything
// else). `pageState` is a PageStateBean or an object with `status` and an optional `errorMessage`.
// It is a focus scope whose focus lies in the view it shows: focus given to it (or to a scope
// around it) reaches the content, the empty view's action or the retry button, never a hidden one.
FocusScope {
    id: view

    property var pageState: ({ status: 0 })
    // Called by the retry button of the error view; without it the button does nothing.
    property var retryAction: null
    // Shown in the empty view in place of the default text.
    property Component emptyView: null
    default property alias content: body.data

    readonly property int status: pageState && pageState.status !== undefined ? pageState.status : 0
    readonly property bool hasErrorMessage: pageState && pageState.errorMessage !== undefined
                                            && pageState.errorMessage !== null

    // Keys must find the retry button: when the error view replaces a content that had the focus,
    // the button takes it, and when the content comes back after a retry by keys, the content's
    // focused child gets it again. Focus that lives elsewhere (the side bar) is left alone.
    property bool retryHadFocus: false
    onStatusChanged: Qt.callLater(view.settleFocus)
    function focusIsLost() {
        const w = view.Window.window
        if (!w)
            return false
        const current = w.activeFocusItem
        if (!current || current === w.contentItem || !current.visible)
            return true
        // Focus that stays on a scope around this view has no visible item inside to go to.
        for (let p = view.parent; p; p = p.parent)
            if (p === current)
                return true
        return false
    }
    function settleFocus() {
        if (view.status === 2) {
            if (view.visible && view.focusIsLost())
                retryButton.forceActiveFocus()
        } else if (view.status > 2 && view.retryHadFocus) {
            view.retryHadFocus = false
            if (!view.focusIsLost())
                return
            for (let i = 0; i < body.children.length; ++i) {
                if (body.children[i].focus) {
                    body.children[i].forceActiveFocus()
                    return
                }
            }
        }
    }

    FocusScope {
        id: body
        anchors.fill: parent
        visible: view.status > 2
        focus: view.status > 2
    }

    Column {
        objectName: "loadingView"
        anchors.centerIn: parent
        visible: view.status === 0
        spacing: 30
        BusyIndicator {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 90
            height: 90
            running: parent.visible
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: qsTr("loading")
            color: AppTheme.bodyColor
            font.pixelSize: AppTheme.bodyMedium
        }
    }

    Column {
        objectName: "emptyView"
        anchors.centerIn: parent
        visible: view.status === 1
        spacing: 10
        Image {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 200
            height: 200
            // Decoded at the size shown, not at the file's 400 px.
            sourceSize: Qt.size(200, 200)
            source: "qrc:/assets/images/ic_status_empty.png"
        }
        Loader {
            anchors.horizontalCenter: parent.horizontalCenter
            active: view.emptyView !== null && view.status === 1
            focus: active
            sourceComponent: view.emptyView
            onLoaded: item.focus = true
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            visible: view.emptyView === null
            text: qsTr("noData")
            color: AppTheme.bodyColor
            font.pixelSize: 14
        }
    }

    Column {
        objectName: "errorView"
        anchors.centerIn: parent
        visible: view.status === 2
        Image {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 200
            height: 200
            source: "qrc:/assets/images/ic_status_error.png"
        }
        Item { width: 1; height: 10 }
        Text {
            objectName: "errorText"
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(implicitWidth, view.width - 40)
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: view.hasErrorMessage ? String(view.pageState.errorMessage) : qsTr("server_error")
            textFormat: Text.PlainText
            color: AppTheme.bodyColor
            font.pixelSize: 14
        }
        Item { width: 1; height: 14 + 10 }
        FocusButton {
            id: retryButton
            objectName: "retryButton"
            anchors.horizontalCenter: parent.horizontalCenter
            focus: view.status === 2
            onActiveFocusChanged: if (activeFocus) view.retryHadFocus = true
            tapAction: () => { if (view.retryAction) view.retryAction() }
            RoundedBox {
                radius: 4
                color: AppTheme.primary
                horizontalPadding: 16
                verticalPadding: 6
                Text {
                    text: qsTr("retry")
                    color: "white"
                    font.pixelSize: 13
                }
            }
        }
    }
}
