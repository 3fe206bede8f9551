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
        Rectangle { id: content; anchors.fill: parent; color: "green" }
    }

    Component {
        id: customEmpty
        Text { objectName: "customEmpty"; text: "nothing here" }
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

        function test_customEmptyView() {
            view.emptyView = customEmpty
            view.pageState = { status: 1 }
            tryVerify(() => child("customEmpty") !== null)
        }
    }
}
