import QtQuick
import Tavolen.Ui

// One row of newest items per category, in the order the answers came: "Latest <category>" with
// "more", which switches the video tab to that category, and a poster per item.
Column {
    id: section
    objectName: "latestRowsSection"

    property var ctr: null
    property var vodCtr: null
    readonly property int rowCount: ctr ? ctr.latestRows.count : 0

    visible: rowCount > 0
    height: visible ? implicitHeight : 0

    Repeater {
        model: section.ctr ? section.ctr.latestRows : null
        delegate: Item {
            id: rowBox
            required property int index
            required property string title
            required property int categoryIndex
            required property var items
            objectName: "latestRow"
            width: section.width
            height: row.height + 10

            HorizontalListSection {
                id: row
                x: 18
                y: 10
                width: rowBox.width - 36
                title: qsTr("latest_n").replace("{n}", rowBox.title)
                rowHeight: 200
                itemSpacing: 10
                actions: [
                    FocusButton {
                        objectName: "moreButton"
                        radius: 6
                        accessibleName: qsTr("more") + " " + rowBox.title
                        tapAction: function () { if (section.vodCtr) section.vodCtr.jumpToCategory(rowBox.categoryIndex) }
                        implicitWidth: moreText.implicitWidth + 12
                        implicitHeight: moreText.implicitHeight + 6
                        Text {
                            id: moreText
                            anchors.centerIn: parent
                            text: qsTr("more")
                            color: AppTheme.primary
                            font.pixelSize: AppTheme.bodyMedium
                        }
                    }
                ]
                model: rowBox.items.length
                delegate: VideoItemCard {
                    id: card
                    required property int index
                    objectName: "latestCard"
                    width: 120
                    height: 196
                    item: rowBox.items[index]
                    headers: section.ctr ? section.ctr.imageHeaders : ({})
                    tapAction: function () { if (section.ctr) section.ctr.openLatestItem(rowBox.index, card.index) }
                }
            }
        }
    }
}
