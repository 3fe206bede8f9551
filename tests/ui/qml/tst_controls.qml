import QtQuick
import QtTest
import Tavolen.Ui

// Gestures of the focus button, the rounded box's border, and form validation.
Item {
    id: root
    width: 600
    height: 500

    property int taps: 0
    property int doubleTaps: 0
    property int longPresses: 0

    FocusButton {
        id: button
        x: 20; y: 20
        tapAction: () => { root.taps += 1 }
        RoundedBox { Item { width: 100; height: 40 } }
    }

    RoundedBox {
        id: hairline
        x: 200; y: 20
        borderColor: "red"
        Item { width: 10; height: 10 }
    }

    RoundedBox {
        id: plain
        x: 250; y: 20
        Item { width: 10; height: 10 }
    }

    AppForm {
        id: form
        x: 20; y: 120
        width: 400
        AppFormField {
            id: name
            width: parent.width
            labelText: "name"
            hintText: "name_edit"
            validator: (text) => text === "" ? "name_edit" : ""
        }
        AppFormField {
            id: password
            width: parent.width
            labelText: "password"
            obscureText: true
        }
    }

    TestCase {
        name: "Controls"
        when: windowShown

        function init() {
            root.taps = 0
            root.doubleTaps = 0
            root.longPresses = 0
            button.doubleTapAction = null
            button.longPressAction = null
        }

        function test_doubleTapDelaysTheSingleTap() {
            button.doubleTapAction = () => { root.doubleTaps += 1 }
            mouseClick(button)
            compare(root.taps, 0, "waits for a second tap")
            tryCompare(root, "taps", 1, 2000)
            mouseDoubleClickSequence(button)
            compare(root.doubleTaps, 1)
            wait(Qt.styleHints.mouseDoubleClickInterval + 100)
            compare(root.taps, 1, "a double tap is not also a tap")
        }

        // Without a double-tap action a quick second tap is a tap of its own.
        function test_twoQuickTapsAreTwoTaps() {
            mouseDoubleClickSequence(button, 10, 10, Qt.LeftButton, Qt.NoModifier, 150)
            compare(root.taps, 2)
            compare(root.doubleTaps, 0)
            wait(Qt.styleHints.mouseDoubleClickInterval + 100)
            compare(root.taps, 2, "and nothing comes late")
        }

        function test_longPress_data() {
            return [
                { tag: "recognised", set: true, longPresses: 1, taps: 0 },
                { tag: "not set: the press stays a tap", set: false, longPresses: 0, taps: 1 },
            ]
        }

        function test_longPress(data) {
            if (data.set)
                button.longPressAction = () => { root.longPresses += 1 }
            mousePress(button)
            verify(button.pressed)
            verify(button.highlighted, "the border shows while pressed")
            wait(Qt.styleHints.mousePressAndHoldInterval + 200)
            mouseRelease(button)
            compare(root.longPresses, data.longPresses)
            compare(root.taps, data.taps)
        }

        function test_hairlineBorder() {
            const fill = hairline.children[0]
            verify(fill.border.width > 0 && fill.border.width <= 1)
            compare(plain.children[0].border.width, 0)
        }

        function test_validationBlocksAndShowsTheError() {
            name.text = ""
            verify(!form.validate())
            compare(name.errorText, "name_edit")
            name.text = "a"
            verify(form.validate())
            compare(name.errorText, "")
        }

        function test_obscuredFormField() {
            password.text = "pw"
            compare(password.field.displayText, "\u2022\u2022")
        }
    }
}
