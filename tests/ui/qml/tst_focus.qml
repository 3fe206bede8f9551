import QtQuick
import QtTest
import Tavolen.Ui

// Arrow keys move focus spatially across buttons and into and out of text fields; the activating
// keys and the text field's own keys.
Item {
    id: root
    width: 600
    height: 500

    property int taps: 0
    property var tapped: []
    property int submits: 0

    SpatialNavigator { window: root.Window.window }

    Grid {
        id: grid
        x: 20
        y: 20
        columns: 3
        spacing: 20
        Repeater {
            id: buttons
            model: 9
            FocusButton {
                objectName: "b" + index
                tapAction: () => { root.taps += 1; root.tapped.push(index) }
                RoundedBox { color: "grey"; Item { width: 100; height: 40 } }
            }
        }
    }

    LabeledTextField {
        id: field
        x: 20
        y: 220
        width: 360
        height: 40
        label: "key"
        hintText: "hint"
        onSubmitted: root.submits += 1
    }

    FocusButton {
        id: after
        x: 20
        y: 300
        tapAction: () => { root.taps += 100 }
        RoundedBox { color: "grey"; Item { width: 100; height: 40 } }
    }

    Component {
        id: transientField
        LabeledTextField { x: 400; y: 220; width: 180; height: 40 }
    }

    function button(i) { return buttons.itemAt(i) }

    TestCase {
        name: "Focus"
        when: windowShown

        function init() {
            root.taps = 0
            root.tapped = []
            root.submits = 0
            field.text = ""
            button(0).forceActiveFocus()
        }

        function test_arrowsMoveAcrossTheGrid() {
            keyClick(Qt.Key_Right)
            verify(button(1).activeFocus)
            keyClick(Qt.Key_Right)
            verify(button(2).activeFocus)
            keyClick(Qt.Key_Down)
            verify(button(5).activeFocus)
            keyClick(Qt.Key_Left)
            verify(button(4).activeFocus)
            keyClick(Qt.Key_Down)
            verify(button(7).activeFocus)
            keyClick(Qt.Key_Up)
            keyClick(Qt.Key_Up)
            verify(button(1).activeFocus)
            keyClick(Qt.Key_Up) // nothing above: focus stays
            verify(button(1).activeFocus)
            compare(root.taps, 0)
        }

        function test_intoAndOutOfATextField() {
            button(7).forceActiveFocus()
            keyClick(Qt.Key_Down)
            verify(field.field.activeFocus, "Down from the grid enters the field")
            keyClick(Qt.Key_A)
            keyClick(Qt.Key_B)
            compare(field.text, "ab")
            keyClick(Qt.Key_Left) // the caret moves, focus stays
            verify(field.field.activeFocus)
            compare(field.field.cursorPosition, 1)
            keyClick(Qt.Key_Down) // leaves although the caret is not at the end
            verify(after.activeFocus)
            keyClick(Qt.Key_Up)
            verify(field.field.activeFocus, "Up from below enters the field")
            keyClick(Qt.Key_Up)
            verify(button(8).activeFocus, "Up leaves for the previous control")
        }

        function test_activatingKeys_data() {
            return [
                { tag: "Enter", key: Qt.Key_Return, modifiers: Qt.NoModifier, taps: 1 },
                { tag: "Space", key: Qt.Key_Space, modifiers: Qt.NoModifier, taps: 1 },
                { tag: "Select", key: Qt.Key_Select, modifiers: Qt.NoModifier, taps: 1 },
                { tag: "keypad Enter", key: Qt.Key_Enter, modifiers: Qt.KeypadModifier, taps: 0 },
                { tag: "a letter", key: Qt.Key_A, modifiers: Qt.NoModifier, taps: 0 },
            ]
        }

        function test_activatingKeys(data) {
            keyClick(data.key, data.modifiers)
            compare(root.taps, data.taps)
            keyClick(data.key, data.modifiers)
            compare(root.taps, 2 * data.taps, "once per press")
        }

        function test_clickDoesNotTakeFocus() {
            const b = button(4)
            mouseMove(b, 10, 10)
            verify(b.hovered)
            mouseClick(b, 10, 10)
            compare(root.tapped, [4])
            verify(!b.activeFocus)
            verify(button(0).activeFocus)
            mouseMove(root, 590, 490)
            verify(!b.hovered)
        }

        function test_buttonWithoutTapStillTakesFocus() {
            const b = button(3)
            b.tapAction = null
            b.forceActiveFocus()
            verify(b.highlighted)
            keyClick(Qt.Key_Return)
            compare(root.taps, 0)
        }

        function test_selectOnAFocusedFieldKeepsIt() {
            field.field.forceActiveFocus()
            field.text = "kept"
            keyClick(Qt.Key_Select)
            verify(field.field.activeFocus)
            compare(field.text, "kept")
            compare(root.submits, 0)
        }

        function test_enterMovesOnHalfASecondLater() {
            field.field.forceActiveFocus()
            keyClick(Qt.Key_X)
            keyClick(Qt.Key_Return)
            compare(root.submits, 1)
            verify(!field.field.activeFocus)
            verify(!after.activeFocus, "not at once")
            tryVerify(() => after.activeFocus, 2000)
        }

        function test_theDelayedStepKeepsAFocusMovedMeanwhile() {
            field.field.forceActiveFocus()
            keyClick(Qt.Key_Return)
            compare(root.submits, 1)
            // The user goes on before the half second is up; the field leaves that focus alone.
            button(4).forceActiveFocus()
            wait(700)
            verify(button(4).activeFocus)
            verify(!after.activeFocus)
        }

        function test_theDelayedStepDiesWithTheField() {
            const f = createTemporaryObject(transientField, root)
            f.field.forceActiveFocus()
            keyClick(Qt.Key_Return)
            f.destroy()
            wait(700)
            verify(!after.activeFocus)
        }

        function test_maxLengthRefusesMore() {
            field.maxLength = 16
            field.field.forceActiveFocus()
            for (let i = 0; i < 17; ++i)
                keyClick(Qt.Key_7)
            compare(field.text.length, 16)
            field.maxLength = 32767
        }

        function test_labelArea() {
            tryCompare(field.field, "x", 70)
            field.label = ""
            waitForRendering(field)
            compare(field.field.x, 70, "an empty label still takes its width")
            field.label = undefined
            tryCompare(field.field, "x", 0)
            field.label = "key"
            tryCompare(field.field, "x", 70)
        }

        function test_obscuredFieldShowsDots() {
            field.obscureText = true
            field.text = "secret"
            compare(field.field.displayText, "\u2022\u2022\u2022\u2022\u2022\u2022")
            field.obscureText = false
        }
    }
}
