import QtQuick
import QtTest
import Tavolen.Ui

// The page state view picks its view by the status and calls retry from the error view.
Item {
    id: root
    width: 600
    height: 700

    property int retries: 0

    SpatialNavigator { window: root.Window.window }

    PageStateView {
        id: view
        anchors.fill: parent
        retryAction: () => { root.retries += 1 }
        Rectangle {
            id: content
            anchors.fill: parent
            color: "green"
            FocusButton { id: contentButton; objectName: "contentButton"; focus: true; width: 80; height: 30 }
        }
    }

    // Focus that lives outside the view.
    FocusButton { id: outside; objectName: "outside"; width: 80; height: 30 }

    Component {
        id: customEmpty
        Text { objectName: "customEmpty"; text: "nothing here" }
    }
    Component {
        id: emptyWithAction
        FocusButton { objectName: "emptyAction"; width: 120; height: 40 }
    }

    function child(name) {
        const find = (item) => {
            if (item.objectName === name)
                return item
            for (let i = 0; i < item.children.length; ++i) {
                const found = find(item.children[i])
                if (found)
                    return found
            }
            return null
        }
        return find(view)
    }

    TestCase {
        name: "PageState"
        when: windowShown

        function init() {
            root.retries = 0
            view.emptyView = null
        }

        function test_viewByStatus_data() {
            return [
                { tag: "LOADING", status: 0, shown: "loadingView" },
                { tag: "EMPTY", status: 1, shown: "emptyView" },
                { tag: "ERROR", status: 2, shown: "errorView" },
                { tag: "MAIN", status: 3, shown: "" },
                { tag: "beyond MAIN", status: 7, shown: "" },
            ]
        }

        function test_viewByStatus(data) {
            view.pageState = { status: data.status }
            for (const name of ["loadingView", "emptyView", "errorView"])
                compare(child(name).visible, name === data.shown, name)
            compare(content.visible, data.shown === "")
            if (data.shown === "") {
                compare(content.width, view.width, "the content gets no frame")
                compare(content.height, view.height)
            }
        }

        function test_errorTexts_data() {
            return [
                { tag: "absent", state: { status: 2 }, text: "server_error" },
                { tag: "null", state: { status: 2, errorMessage: null }, text: "server_error" },
                { tag: "empty text", state: { status: 2, errorMessage: "" }, text: "" },
                { tag: "given", state: { status: 2, errorMessage: "<b>401</b>" }, text: "<b>401</b>" },
            ]
        }

        function test_errorTexts(data) {
            view.pageState = data.state
            compare(child("errorText").text, data.text)
            compare(child("errorText").textFormat, Text.PlainText)
        }

        function test_retryByKeyAndClick() {
            view.pageState = { status: 2 }
            const retry = child("retryButton")
            retry.forceActiveFocus()
            keyClick(Qt.Key_Select)
            compare(root.retries, 1)
            keyClick(Qt.Key_Return)
            compare(root.retries, 2)
            waitForRendering(view)
            mouseClick(retry)
            compare(root.retries, 3)
        }

        function test_retryWithoutActionDoesNothing() {
            view.retryAction = null
            view.pageState = { status: 2 }
            const retry = child("retryButton")
            retry.forceActiveFocus()
            verify(retry.highlighted)
            keyClick(Qt.Key_Select)
            compare(root.retries, 0)
            view.retryAction = () => { root.retries += 1 }
        }

        // Focus given to the view reaches the control of the view it shows, never a hidden one,
        // and follows the status while it lies inside; focus outside the view stays there.
        function test_focusFollowsTheShownView() {
            view.emptyView = emptyWithAction
            view.pageState = { status: 3 }
            view.forceActiveFocus()
            verify(contentButton.activeFocus, "content")
            view.pageState = { status: 1 }
            tryVerify(() => child("emptyAction") !== null && child("emptyAction").activeFocus, 1000, "empty action")
            view.pageState = { status: 2 }
            tryVerify(() => child("retryButton").activeFocus, 1000, "retry")
            view.pageState = { status: 0 }
            view.pageState = { status: 3 }
            tryVerify(() => contentButton.activeFocus, 1000, "content again")

            outside.forceActiveFocus()
            for (const status of [1, 2, 3]) {
                view.pageState = { status: status }
                wait(0)
                verify(outside.activeFocus, "outside stays focused at status " + status)
            }
            view.pageState = { status: 1 }
            view.forceActiveFocus()
            tryVerify(() => child("emptyAction").activeFocus, 1000, "empty action by the view's focus")
        }

        function test_customEmptyView() {
            view.emptyView = customEmpty
            view.pageState = { status: 1 }
            tryVerify(() => child("customEmpty") !== null)
        }
    }
}
