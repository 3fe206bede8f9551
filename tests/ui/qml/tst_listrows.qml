import QtQuick
import QtTest
import Tavolen.Ui

// The list box and the switch row: width and alignment of the list, lazy rows, and a switch that
// only the owner's answer moves (keyboard and mouse alike).
Item {
    id: root
    width: 600
    height: 500

    property bool switchState: false
    property var changes: []

    SwitchRow {
        id: row
        x: 20; y: 10
        width: 300
        title: "home"
        value: root.switchState
        onToggled: (v) => { root.changes.push(v); root.switchState = v }
    }

    // Asks for changes that nobody applies.
    SwitchRow {
        id: ignored
        x: 20; y: 60
        width: 300
        title: "adult"
        value: false
    }

    AppListView {
        id: wide
        x: 0; y: 120
        width: 400
        height: 200
        listWidth: 900
        shrinkWrap: false
        accessibleName: "rows"
        model: 1000
        delegate: Rectangle { width: ListView.view.width; height: 40; color: "grey" }
    }

    AppListView {
        id: narrow
        x: 0; y: 330
        width: 400
        height: 100
        listWidth: 100
        alignment: Qt.AlignRight
        model: 3
        delegate: Rectangle { width: ListView.view.width; height: 20 }
    }

    TestCase {
        name: "ListRows"
        when: windowShown

        function test_switchByKeyAndMouse() {
            root.changes = []
            row.forceActiveFocus()
            keyClick(Qt.Key_Return)
            compare(root.switchState, true)
            keyClick(Qt.Key_Space)
            compare(root.switchState, false)
            mouseClick(row)
            compare(root.switchState, true)
            compare(root.changes, [true, false, true])
            compare(row.Accessible.name, "home")
            compare(row.Accessible.checked, true)
        }

        function test_switchFollowsOnlyItsValue() {
            mouseClick(ignored, ignored.width - 20, ignored.height / 2)
            compare(ignored.value, false)
            // The switch's own face went back to the row's value.
            let sw = null
            for (let i = 0; i < ignored.children.length; ++i)
                for (let j = 0; j < ignored.children[i].children.length; ++j)
                    if (ignored.children[i].children[j].checked !== undefined)
                        sw = ignored.children[i].children[j]
            verify(sw !== null)
            compare(sw.checked, false)
        }

        function test_listWidthAndAlignment() {
            // A list wider than its box is reduced to the box.
            compare(wide.listView.width, 400)
            // Rows are made lazily, not all 1000.
            verify(wide.listView.contentItem.children.length < 50)
            compare(wide.listView.Accessible.name, "rows")
            compare(narrow.listView.width, 100)
            compare(narrow.listView.x, 300)
            // Short lists size themselves to their rows.
            compare(narrow.implicitHeight, 60)
        }
    }
}
