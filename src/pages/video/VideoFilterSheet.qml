import QtQuick
import QtQuick.Controls
import Tavolen.Ui
import Tavolen.Pages

// The filter rows of one category page, shown as a dialog. Choosing an option reloads the grid
// at once; the sheet stays open until closed like any dialog.
FocusScope {
    id: sheet
    objectName: "videoFilterSheet"
    property CategoryListCtr ctr: null
    property var dialog: null
    readonly property var groups: ctr ? ctr.filterGroups : []
    readonly property alias rows: rowRepeater
    implicitWidth: Math.min(640, (sheet.Window.window ? sheet.Window.window.width : 800) * 0.8)
    implicitHeight: 20 + titleText.height + 10
                    + Math.min(column.height, (sheet.Window.window ? sheet.Window.window.height : 600) * 0.6) + 20

    // The dialog takes focus as it opens; then the first row's chosen option has it.
    Component.onCompleted: Qt.callLater(function () {
        const first = rowRepeater.itemAt(0)
        if (first)
            first.forceActiveFocus()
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
            width: scroller.width
            spacing: 12
            Repeater {
                id: rowRepeater
                model: sheet.groups.length
                delegate: SettingOptionRow {
                    required property int index
                    readonly property var group: sheet.groups[index]
                    width: column.width
                    title: group ? group.title : ""
                    options: group ? group.options : []
                    selectedIndex: group ? group.selectedIndex : 0
                    focus: index === 0
                    changeAction: function (option) { if (sheet.ctr) sheet.ctr.selectFilter(index, option) }
                }
            }
        }
    }
}
