import QtQuick
import QtQuick.Controls
import Tavolen.Ui
import Tavolen.Pages

// The filter of the trend list, shown as a dialog: kind, genre and region. A choice reloads the
// list at once; the sheet stays open while it reloads, until closed like any dialog.
FocusScope {
    id: sheet
    objectName: "trendFilterSheet"
    property TrendListCtr ctr: null
    property var dialog: null
    readonly property alias kindRow: kindRow
    readonly property alias genreRow: genreRow
    readonly property alias regionRow: regionRow
    implicitWidth: Math.min(640, (sheet.Window.window ? sheet.Window.window.width : 800) * 0.8)
    implicitHeight: 20 + titleText.height + 10
                    + Math.min(column.height, (sheet.Window.window ? sheet.Window.window.height : 600) * 0.6) + 20

    // The dialog takes focus as it opens; then the chosen kind has it.
    Component.onCompleted: Qt.callLater(function () { kindRow.forceActiveFocus() })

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
            SettingOptionRow {
                id: kindRow
                objectName: "trendKindRow"
                width: column.width
                title: qsTr("type")
                options: sheet.ctr ? sheet.ctr.kinds : []
                selectedIndex: sheet.ctr ? sheet.ctr.kindIndex : 0
                focus: true
                changeAction: function (option) { if (sheet.ctr) sheet.ctr.selectType(option) }
            }
            SettingOptionRow {
                id: genreRow
                objectName: "trendGenreRow"
                width: column.width
                title: qsTr("category")
                options: sheet.ctr ? sheet.ctr.genres : []
                selectedIndex: sheet.ctr ? sheet.ctr.genreIndex : 0
                changeAction: function (option) { if (sheet.ctr) sheet.ctr.selectGenre(option) }
            }
            SettingOptionRow {
                id: regionRow
                objectName: "trendRegionRow"
                width: column.width
                title: qsTr("region")
                options: sheet.ctr ? sheet.ctr.regions : []
                selectedIndex: sheet.ctr ? sheet.ctr.regionIndex : 0
                changeAction: function (option) { if (sheet.ctr) sheet.ctr.selectRegion(option) }
            }
        }
    }
}
