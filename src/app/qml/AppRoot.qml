import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Tavolen.Ui
import Tavolen.App

// The root view: the themed window with the page stack of the router, the dialog, popover and
// toast layers, and the spatial focus navigation.
ApplicationWindow {
    id: root
    title: qsTr("app_name")
    visible: false
    color: AppTheme.pageBackground
    font: AppTheme.font

    Material.theme: AppTheme.dark ? Material.Dark : Material.Light
    Material.accent: AppTheme.accent
    Material.primary: AppTheme.accent
    Material.background: AppTheme.pageBackground
    Material.foreground: AppTheme.bodyColor

    // The router, for the overlays of lower modules (the assistant's sheet) that Back closes.
    readonly property QtObject router: AppContext.router
    // The shared back action of title bars, dialogs and sheets.
    function goBack() { AppContext.router.goBack() }
    // The Back key: the snackbar first, then whatever overlay lies on top, then the page.
    function back() {
        if (AppContext.router.snackbarShowing || !navigator.closeTopPopup())
            AppContext.router.goBack()
    }
    function showToast(message) { toasts.show(message) }
    function showAppDialog(content, options) { return dialogs.open(content, options) }
    function showPopover(anchor, content, options) { return popovers.open(anchor, content, options) }
    // The search page for a text ("vod", "music" ...), as a poster's long press opens it.
    function openSearchPage(searchType, searchKey) {
        AppContext.router.push("/search", { searchType: searchType, searchKey: searchKey })
    }
    // The images of a folder full screen, above the pages; Back closes the viewer. `images`: file
    // entries (name, path, playUrl), `headers`: the library's request headers.
    function showImageViewer(images, headers, initialIndex) {
        // Made at the first use: its file chooser brings Qt Quick Dialogs, which the first frame
        // does not need.
        if (!imageViewer)
            imageViewer = Qt.createComponent("qrc:/Tavolen/Ui/qml/ImageViewerPage.qml")
        if (imageViewer.status !== Component.Ready) {
            console.warn(imageViewer.errorString())
            return null
        }
        const viewer = imageViewer.createObject(root, {
            images: images,
            headers: headers || {},
            initialIndex: initialIndex || 0,
            navigator: AppContext.router,
            overlayId: AppContext.router.openOverlay()
        })
        viewer.open()
        return viewer
    }
    property Component imageViewer: null
    // Opens a route by name with its arguments.
    function navigate(name, args) { return AppContext.router.push(name, args || {}) }

    // For the player pages, which sit below the application's module.
    readonly property FullScreenManager fullScreenManager: AppContext.fullScreen
    readonly property ScreenBrightnessService screenBrightness: AppContext.screenBrightness
    function enterFullScreen() { AppContext.fullScreen.enterFullScreen() }
    function exitFullScreen() { AppContext.fullScreen.exitFullScreen() }

    // The one loading dialog: a second call replaces the first; Back closes it like any dialog.
    property var loadingDialog: null
    function showLoadingDialog(text) {
        hideLoadingDialog()
        const dialog = dialogs.open(loadingFace, { contentPadding: 0, barrierDismissible: false,
                                                   accessibleName: text || qsTr("loading") })
        dialog.background.color = "transparent"
        dialog.contentItemLoader.item.text = text || ""
        loadingDialog = dialog
        dialog.closed.connect(function () {
            // A dialog still open when the window goes is closed by its teardown, after the
            // window's names are gone (`root` is null then): there is nobody left to tell.
            if (!root || root.loadingDialog !== dialog)
                return
            root.loadingDialog = null
            if (AppContext.loadingDialog)
                AppContext.loadingDialog.dialogClosed()
        })
    }
    function hideLoadingDialog() {
        const dialog = loadingDialog
        loadingDialog = null
        if (!dialog)
            return
        // Off the router's stack at once, so that a back action right after it closes the page,
        // not the dialog that is still fading out.
        if (dialog.overlayId)
            AppContext.router.overlayClosed(dialog.overlayId)
        dialog.close()
    }
    Component { id: loadingFace; LoadingDialog {} }
    // The same dialog for code outside QML.
    Connections {
        target: AppContext.loadingDialog
        function onShowRequested(text) { root.showLoadingDialog(text) }
        function onHideRequested() { root.hideLoadingDialog() }
    }

    // The update dialog for the update check; it cannot be dismissed by a tap outside.
    function showUpdateDialog(state) {
        const dialog = dialogs.open(updateFace, { barrierDismissible: false, accessibleName: "v" + state.version })
        dialog.contentItemLoader.item.dialogState = state
        dialog.closed.connect(function () { state.dialogClosed() })
        return dialog
    }
    Component { id: updateFace; UpdateDialog {} }
    Connections {
        target: AppContext.update
        function onDialogRequested(state) { root.showUpdateDialog(state) }
    }

    // The CMS-parse dialog: its face comes with the parse (its own module), one "cancel" action;
    // a tap outside does not close it, Escape and "cancel" do, and its close ends the parse.
    function showCmsParseDialog(state) {
        const face = Qt.createComponent(AppContext.cmsParse.viewUrl)
        if (face.status !== Component.Ready) {
            console.warn(face.errorString())
            state.dispose()
            return null
        }
        const dialog = dialogs.open(face, { contentPadding: 0, barrierDismissible: false,
                                            accessibleName: qsTr("parsing_cms_source") })
        const body = dialog.contentItemLoader.item
        body.viewState = state
        body.dialog = dialog
        dialog.actions = [body.cancelAction]
        // The body's reference, not `state`: the parse may be gone by the time the dialog closes.
        dialog.closed.connect(function () { if (body.viewState) body.viewState.dispose() })
        return dialog
    }
    Connections {
        target: AppContext.cmsParse
        ignoreUnknownSignals: true
        function onDialogRequested(state) { root.showCmsParseDialog(state) }
    }

    // Libraries sent from another installation: the question first (a tap outside does not
    // close it), then, on "sure", the import's progress, which a tap outside does not close either.
    function showReceivedLibraries(confirm) {
        const face = Qt.createComponent("qrc:/Tavolen/Exchange/qml/LibraryReceiveConfirmDialog.qml")
        if (face.status !== Component.Ready) {
            console.warn(face.errorString())
            confirm.dialogClosed()
            return null
        }
        const dialog = dialogs.open(face, { title: qsTr("import_library"), barrierDismissible: false })
        dialog.contentItemLoader.item.confirm = confirm
        confirm.importReady.connect(root.showImportProgress)
        dialog.closed.connect(function () { confirm.dialogClosed() })
        return dialog
    }
    function showImportProgress(run) {
        const face = Qt.createComponent("qrc:/Tavolen/Library/qml/LibraryImportProgressDialog.qml")
        if (face.status !== Component.Ready) {
            console.warn(face.errorString())
            return null
        }
        const dialog = dialogs.open(face, { title: qsTr("import_library"), barrierDismissible: false })
        dialog.contentItemLoader.item.run = run
        return dialog
    }
    // API sources sent from another installation: the list and "sure"; a tap outside does not
    // close it.
    function showReceivedApis(confirm) {
        const face = Qt.createComponent("qrc:/Tavolen/Exchange/qml/" + confirm.dialogName + ".qml")
        if (face.status !== Component.Ready) {
            console.warn(face.errorString())
            confirm.dialogClosed()
            return null
        }
        const dialog = dialogs.open(face, { title: qsTr(confirm.title), barrierDismissible: false })
        dialog.contentItemLoader.item.confirm = confirm
        dialog.closed.connect(function () { confirm.dialogClosed() })
        return dialog
    }
    Connections {
        target: AppContext.receiveDialogs
        function onLibraryConfirmRequested(confirm) { root.showReceivedLibraries(confirm) }
        function onApiConfirmRequested(confirm) { root.showReceivedApis(confirm) }
    }

    StackView {
        id: stack
        objectName: "pageStack"
        anchors.fill: parent
        focus: true

        pushEnter: Transition {
            XAnimator { from: -stack.width; to: 0; duration: 300; easing.type: Easing.OutCubic }
        }
        pushExit: Transition {
            XAnimator { from: 0; to: stack.width * 0.3; duration: 300; easing.type: Easing.OutCubic }
        }
        popEnter: Transition {
            XAnimator { from: stack.width * 0.3; to: 0; duration: 300; easing.type: Easing.OutCubic }
        }
        popExit: Transition {
            XAnimator { from: 0; to: -stack.width; duration: 300; easing.type: Easing.OutCubic }
        }
    }

    // A page that has opened shows where the focus is: its own choice (a control marked with
    // `focus`) or else its first control. A page still loading gets it when its controls come.
    Connections {
        target: stack
        function onBusyChanged() {
            if (stack.busy)
                return
            const page = stack.currentItem
            if (!page)
                return
            if (!navigator.focusIsInside(page))
                page.forceActiveFocus()
            if (page.focusFirstControl === false)
                return
            initialFocus.page = page
            initialFocus.tries = 0
            initialFocus.fallback = null
            initialFocus.restart()
            initialFocus.settle()
        }
    }
    Timer {
        id: initialFocus
        property Item page: null
        property int tries: 0
        // The title bar's control that holds the focus while the page's content loads.
        property Item fallback: null
        interval: 100
        repeat: true
        function settle() {
            if (!page || page !== stack.currentItem || ++tries > 50) {
                stop()
                return
            }
            const focused = root.activeFocusItem
            if (fallback) {
                if (focused !== fallback) {
                    stop() // the user moved on
                } else if (!showsLoading(page)) {
                    // The content came, or its error view: focus goes where the page says, else to
                    // its first control; with nothing to focus it stays in the title bar.
                    stop()
                    markedItem(page.contentItem).forceActiveFocus()
                    if (!navigator.focusShowsIn(page.contentItem) && !navigator.focusFirstControl(page.contentItem))
                        fallback.forceActiveFocus()
                }
                return
            }
            // The user moved on, or focus went where the page said.
            if (navigator.focusShowsIn(page)) {
                stop()
                return
            }
            if (focused && focused !== root.contentItem && !navigator.focusIsInside(page))
                return // a popup or another part of the window holds it
            if (!navigator.focusFirstControl(page))
                return
            if (page.header && navigator.focusIsInside(page.header) && showsLoading(page))
                fallback = root.activeFocusItem
            else
                stop()
        }
        // The deepest visible item reached through the children marked with `focus`.
        function markedItem(item) {
            for (let i = 0; i < item.children.length; ++i) {
                const child = item.children[i]
                if (child.focus && child.visible)
                    return markedItem(child)
            }
            return item
        }
        // Whether a load state view of the page shows its loading view.
        function showsLoading(item) {
            if (!item.visible)
                return false
            if (item.objectName === "loadingView")
                return true
            for (let i = 0; i < item.children.length; ++i)
                if (showsLoading(item.children[i]))
                    return true
            return false
        }
        onTriggered: settle()
    }

    Connections {
        target: AppContext.router
        // The router keeps the page's controllers until this item is destroyed.
        function onPushRequested(page, properties) {
            AppContext.router.attachPage(properties.entryId, stack.push(page, properties))
        }
        function onPopRequested() { stack.pop() }
        function onBackStayed(route) { root.backStayed(route) }
    }
    // A back action ended with the page of `route` still shown; pages below the application's
    // module listen here.
    signal backStayed(string route)

    Connections {
        target: AppContext.theme
        // Views that cache theme values pick up the new theme.
        function onRebuildRequested() { root.contentItem.update() }
    }

    SpatialNavigator {
        id: navigator
        window: root
        animated: !AppTheme.reducedMotion
    }

    // An application shortcut: a window shortcut is blocked while a modal popup is open.
    Shortcut {
        sequences: ["Escape", "Back"]
        context: Qt.ApplicationShortcut
        onActivated: root.back()
    }

    DialogHost {
        id: dialogs
        navigator: AppContext.router
    }

    PopoverHost {
        id: popovers
        navigator: AppContext.router
    }

    ToastHost {
        id: toasts
        parent: Overlay.overlay
        toastService: AppContext.toast
    }

    DimmingLayer {
        parent: Overlay.overlay
        z: 20000
        brightness: AppContext.screenBrightness ? AppContext.screenBrightness.brightness : 100
    }
}
