import QtQuick
import Tavolen.Ui

// One row of the book list's filter sheet: its label, then its options as chips that wrap; the
// current one has an accent outline. Nothing at all without options. A chip hands its index to
// `chooseAction`. Left and Right walk the chips in order (over the wrapped lines); Up and Down
// leave the row through `leaveAction` (-1 up, 1 down), so a row of thousands of authors is
// crossed with one press.
//
// A long row makes its first chips at once and the rest in batches on later frames, so that the
// sheet shows at once even with thousands of options.
FocusScope {
    id: row
    objectName: "audiobookFilterRow"

    property string label
    // The options' labels.
    property var options: []
    property int currentIndex: -1
    property var chooseAction: null
    // Called with -1 (Up) or 1 (Down) from a chip.
    property var leaveAction: null
    readonly property alias chips: repeater
    // All chips are made.
    readonly property bool complete: chipModel.count === options.length
    // Chips made at once, and per later frame.
    property int firstBatch: 120
    property int batch: 300

    ListModel { id: chipModel }
    function appendChips(count) {
        const end = Math.min(row.options.length, chipModel.count + count)
        for (let i = chipModel.count; i < end; ++i)
            chipModel.append({ label: String(row.options[i]) })
    }
    onOptionsChanged: {
        chipModel.clear()
        appendChips(firstBatch)
    }
    Component.onCompleted: if (chipModel.count === 0) appendChips(firstBatch)
    Timer {
        interval: 0
        repeat: true
        running: !row.complete
        onTriggered: row.appendChips(row.batch)
    }

    visible: options.length > 0
    implicitHeight: visible ? labelText.implicitHeight + 6 + chipFlow.implicitHeight : 0

    // Focus goes to the current chip (made now if it is still to come), else to the first.
    function focusChip() {
        if (row.currentIndex >= chipModel.count)
            appendChips(row.currentIndex + 1 - chipModel.count)
        const chip = repeater.itemAt(row.currentIndex >= 0 ? row.currentIndex : 0)
        if (chip)
            chip.forceActiveFocus()
    }

    Text {
        id: labelText
        text: row.label
        textFormat: Text.PlainText
        color: AppTheme.titleColor
        font.pixelSize: AppTheme.bodyMedium
        font.weight: Font.Medium
    }
    Flow {
        id: chipFlow
        y: labelText.implicitHeight + 6
        width: row.width
        spacing: 4
        Repeater {
            id: repeater
            model: chipModel
            delegate: FocusButton {
                id: chip
                required property string label
                required property int index
                objectName: "audiobookFilterChip"
                readonly property bool current: index === row.currentIndex
                radius: 20
                width: chipLabel.implicitWidth + 20
                height: chipLabel.implicitHeight + 10
                accessibleName: chip.label
                tapAction: function () { if (row.chooseAction) row.chooseAction(chip.index) }
                KeyNavigation.left: index > 0 ? repeater.itemAt(index - 1) : null
                KeyNavigation.right: index < repeater.count - 1 ? repeater.itemAt(index + 1) : null
                Keys.onUpPressed: function (event) { event.accepted = !!row.leaveAction && row.leaveAction(-1) }
                Keys.onDownPressed: function (event) { event.accepted = !!row.leaveAction && row.leaveAction(1) }
                Rectangle {
                    width: chip.width
                    height: chip.height - 2
                    y: 1
                    radius: 20
                    color: AppTheme.cardColor
                    border.width: 1.5
                    border.color: chip.current ? AppTheme.accent : AppTheme.cardColor
                    Text {
                        id: chipLabel
                        anchors.centerIn: parent
                        text: chip.label
                        textFormat: Text.PlainText
                        color: AppTheme.bodyColor
                        font.pixelSize: 12
                    }
                }
            }
        }
    }
}
