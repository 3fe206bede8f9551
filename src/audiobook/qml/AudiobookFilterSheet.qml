import QtQuick
import QtQuick.Controls
import Tavolen.Ui
import Tavolen.Audiobook

// The book list's filter, sort and order, shown as a dialog: nine filter rows (one filter at a
// time across them), the sort row and the order row. A chip reloads the list at once; the sheet
// stays open and shows the new current option. Arrows move between chips, Back closes it.
FocusScope {
    id: sheet
    objectName: "audiobookFilterSheet"
    property AudiobookListCtr ctr: null
    property var dialog: null
    readonly property var rows: ctr ? ctr.filterRows : []
    readonly property var currentIndexes: ctr ? ctr.currentIndexes : []
    readonly property alias rowRepeater: rowRepeater
    readonly property alias scroller: scroller
    implicitWidth: Math.min(720, (sheet.Window.window ? sheet.Window.window.width : 800) * 0.8)
    implicitHeight: 20 + titleText.height + 10
                    + Math.min(column.height, (sheet.Window.window ? sheet.Window.window.height : 600) * 0.7) + 20

    // Focus to the next row with chips in `step`'s direction; answers whether it moved.
    function moveToRow(from, step) {
        for (let i = from + step; i >= 0 && i < rowRepeater.count; i += step) {
            const r = rowRepeater.itemAt(i)
            if (r && r.visible) {
                r.focusChip()
                return true
            }
        }
        return false
    }
    // Keeps the focused chip inside the scrolled area.
    function keepInView(item) {
        if (!item || item.objectName !== "audiobookFilterChip")
            return
        const top = item.mapToItem(column, 0, 0).y
        const margin = 8
        if (top - margin < scroller.contentY)
            scroller.contentY = Math.max(0, top - margin)
        else if (top + item.height + margin > scroller.contentY + scroller.height)
            scroller.contentY = Math.min(Math.max(0, scroller.contentHeight - scroller.height),
                                         top + item.height + margin - scroller.height)
    }
    Connections {
        target: sheet.Window.window
        ignoreUnknownSignals: true
        function onActiveFocusItemChanged() { sheet.keepInView(sheet.Window.activeFocusItem) }
    }

    // The dialog takes focus as it opens; then the current chip of the first row with chips.
    Component.onCompleted: Qt.callLater(function () {
        for (let i = 0; i < rowRepeater.count; ++i) {
            const r = rowRepeater.itemAt(i)
            if (r && r.visible) {
                r.focusChip()
                return
            }
        }
    })

    Text {
        id: titleText
        x: 20
        y: 20
        text: qsTr("filter")
        color: AppTheme.titleColor
        font.pixelSize: AppTheme.titleMedium
        font.weight: Font.Bold
    }
    Flickable {
        id: scroller
        x: 20
        y: titleText.y + titleText.height + 10
        width: sheet.width - 40
        height: sheet.height - y - 20
        contentWidth: width
        contentHeight: column.height
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { policy: scroller.contentHeight > scroller.height ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff }
        Column {
            id: column
            width: scroller.width - 10
            spacing: 12
            Repeater {
                id: rowRepeater
                model: sheet.rows.length
                delegate: AudiobookFilterRow {
                    required property int index
                    readonly property var rowData: sheet.rows[index]
                    width: column.width
                    label: rowData ? rowData.label : ""
                    options: rowData ? rowData.options : []
                    currentIndex: sheet.currentIndexes.length > index ? sheet.currentIndexes[index] : -1
                    chooseAction: function (option) { if (sheet.ctr) sheet.ctr.choose(index, option) }
                    leaveAction: function (step) { return sheet.moveToRow(index, step) }
                }
            }
        }
    }
}
