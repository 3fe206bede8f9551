import QtQuick
import QtTest
import Tavolen.Ui

// Every shared control tells assistive technology (and UI tests) what it is and what it is called.
Item {
    id: root
    width: 800
    height: 600

    DialogHost { id: dialogs }
    PopoverHost { id: popovers }
    ToastHost { id: toasts }

    Column {
        spacing: 8
        FocusButton {
            id: textButton
            RoundedBox { padding: 6; Text { text: "Play all" } }
        }
        FocusButton {
            id: namedButton
            accessibleName: "Play"
            accessibleDescription: "starts the first episode"
            RoundedBox { padding: 6; Item { width: 20; height: 20 } }
        }
        IconButton { id: iconButton; accessibleName: "More"; iconPath: "M0 0h24v24H0z" }
        AppTitleBar { id: titleBar; width: 400; title: "Library" }
        LabeledTextField { id: labeled; width: 300; height: 40; label: "Name"; hintText: "name_edit" }
        LabeledTextField { id: unlabeled; width: 300; height: 40; hintText: "search_edit" }
        AppFormField { id: formField; width: 300; labelText: "Address"; hintText: "service_edit" }
        PageStateView { id: states; width: 300; height: 320; pageState: ({ status: 2 }) }
    }

    Component {
        id: body
        FocusButton { RoundedBox { padding: 6; Text { text: "inside" } } }
    }

    function child(item, name) {
        if (item.objectName === name)
            return item
        for (let i = 0; i < item.children.length; ++i) {
            const found = child(item.children[i], name)
            if (found)
                return found
        }
        return null
    }

    TestCase {
        name: "Accessible"
        when: windowShown

        function test_controls_data() {
            return [
                { tag: "focus button: its text", item: () => textButton, role: Accessible.Button, name: "Play all" },
                { tag: "focus button: its given name", item: () => namedButton, role: Accessible.Button, name: "Play",
                  description: "starts the first episode" },
                { tag: "icon button", item: () => iconButton, role: Accessible.Button, name: "More" },
                { tag: "title bar: back", item: () => child(titleBar, "backButton"), role: Accessible.Button, name: "back" },
                { tag: "title bar: title", item: () => child(titleBar, "titleText"), role: Accessible.Heading, name: "Library" },
                { tag: "text field: its label", item: () => labeled.field, role: Accessible.EditableText, name: "Name",
                  description: "name_edit" },
                { tag: "text field: its hint", item: () => unlabeled.field, role: Accessible.EditableText,
                  name: "search_edit", description: "search_edit" },
                { tag: "form field", item: () => formField.field, role: Accessible.EditableText, name: "Address",
                  description: "service_edit" },
                { tag: "retry", item: () => child(states, "retryButton"), role: Accessible.Button, name: "retry" },
            ]
        }

        function test_controls(data) {
            const item = data.item()
            verify(item, "found")
            compare(item.Accessible.role, data.role)
            compare(item.Accessible.name, data.name)
            verify(item.Accessible.name !== "")
            if (data.description !== undefined)
                compare(item.Accessible.description, data.description)
        }

        function test_formFieldDescribesItsError() {
            formField.validator = (text) => text === "" ? "service_edit_missing" : ""
            formField.text = ""
            formField.validate()
            compare(formField.field.Accessible.description, "service_edit_missing")
            formField.validator = null
            formField.validate()
            compare(formField.field.Accessible.description, "service_edit")
        }

        function test_overlays_data() {
            return [
                { tag: "dialog with a title", open: () => dialogs.open(body, { title: "Sort" }), name: "Sort" },
                { tag: "dialog without one", open: () => dialogs.open(body, {}), name: "inside" },
                { tag: "popover: its anchor's name", open: () => popovers.open(iconButton, body, {}), name: "More" },
            ]
        }

        function test_overlays(data) {
            const overlay = data.open()
            tryCompare(overlay, "opened", true)
            const popupItem = overlay.contentItem.parent
            compare(popupItem.Accessible.role, Accessible.Dialog)
            compare(popupItem.Accessible.name, data.name)
            overlay.close()
            tryVerify(() => overlay.visible !== true)
        }

        function test_toast() {
            const toast = toasts.show("Saved")
            tryVerify(() => toast.visible)
            compare(toast.Accessible.role, Accessible.AlertMessage)
            compare(toast.Accessible.name, "Saved")
            const close = child(toast, "toastClose")
            compare(close.Accessible.role, Accessible.Button)
            compare(close.Accessible.name, "close")
            toast.dismiss()
        }
    }
}
