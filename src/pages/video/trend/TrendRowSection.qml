import QtQuick
import Tavolen.Ui
import Tavolen.Pages

// One trend row: its title, "more" and one poster card per video. No space while it is empty.
Item {
    id: rowSection
    objectName: "trendRowSection"
    property TrendCtr ctr: null
    property int row: 0
    property string titleKey
    // The row's VideoListModel.
    property var items: null
    readonly property alias section: section
    readonly property alias moreButton: more

    visible: items !== null && items.count > 0
    implicitHeight: visible ? box.height + 10 : 0
    height: implicitHeight

    RoundedBox {
        id: box
        x: 10
        width: rowSection.width - 20
        height: section.height + 20
        radius: 10
        color: AppTheme.cardColor
        HorizontalListSection {
            id: section
            x: 10
            y: 10
            width: box.width - 20
            title: qsTr(rowSection.titleKey)
            rowHeight: 200
            itemSpacing: 10
            model: rowSection.items
            actions: [
                FocusButton {
                    id: more
                    objectName: "trendMore"
                    radius: 12
                    accessibleName: moreText.text
                    tapAction: function () { if (rowSection.ctr) rowSection.ctr.openTrendList() }
                    RoundedBox {
                        horizontalPadding: 8
                        verticalPadding: 3
                        Text {
                            id: moreText
                            text: qsTr("more")
                            color: AppTheme.accent
                            font.pixelSize: AppTheme.bodyMedium
                        }
                    }
                }
            ]
            delegate: VideoItemCard {
                id: card
                required property int index
                required property var model
                objectName: "trendCard"
                width: 120
                height: ListView.view ? ListView.view.height : 200
                item: model.item
                tapAction: function () { if (rowSection.ctr) rowSection.ctr.openItem(rowSection.row, card.index) }
            }
        }
    }
}
