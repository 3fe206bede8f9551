import QtQuick
import QtQuick.Controls
import Tavolen.Ui

// A page made of the list components: a header, a row of poster cards, a grid, a list with its
// footer and a popover button.
Rectangle {
    id: root
    width: 1000
    height: 700
    color: AppTheme.pageBackground

    property string baseUrl
    property real gridWidth: 600
    property alias popoverButton: popoverButton
    property alias refreshList: refreshList
    property alias section: section

    SpatialNavigator { window: root.Window.window }
    PopoverHost { id: popovers }

    Column {
        x: 10; y: 10
        width: 560
        spacing: 6

        SectionHeader {
            width: parent.width
            title: "Latest movies"
            trailing: [ Text { text: "12"; color: AppTheme.hintColor; font.pixelSize: AppTheme.bodySmall } ]
            actions: [
                PopoverButton {
                    id: popoverButton
                    objectName: "popoverButton"
                    title: "Sort"
                    popoverHost: popovers
                    popoverContent: Component {
                        Column {
                            spacing: 4
                            Repeater {
                                model: ["Name", "Year"]
                                FocusButton { RoundedBox { padding: 6; Text { text: modelData; color: AppTheme.bodyColor } } }
                            }
                        }
                    }
                    RoundedBox { padding: 6; Text { text: "Sort"; color: AppTheme.bodyColor } }
                }
            ]
        }

        HorizontalListSection {
            id: section
            width: parent.width
            title: "Continue watching"
            rowHeight: 230
            itemSpacing: 8
            model: 8
            delegate: VideoItemCard {
                width: 130
                height: 230
                item: ({
                    name: ["Arrival", "Up", "The Long Night Train To the Coast", "Heat", "Solaris", "Ran", "Alien", "Her"][index],
                    cover: root.baseUrl + "/poster/" + index + ".png",
                    rating: index % 3 === 0 ? "0" : (index % 3 === 1 ? "8.4" : ""),
                    year: index % 2 ? "2016" : "",
                    unplayedCount: index % 4 === 1 ? 5 : 0
                })
                headers: ({ "Authorization": "MediaBrowser Token=\"scene\"" })
            }
        }

        RefreshListView {
            id: refreshList
            width: parent.width
            height: 170
            noMore: true
            Repeater {
                model: 2
                SettingRow {
                    width: 560
                    margin: 4
                    title: [ Text { text: index ? "Image cache" : "Video cache"; color: AppTheme.bodyColor } ]
                    trailing: [ Text { text: index ? "12 MB" : "0 B"; color: AppTheme.hintColor } ]
                }
            }
        }
    }

    ResponsiveGridView {
        objectName: "sceneGrid"
        x: 590; y: 10
        width: Math.min(root.gridWidth, 400)
        height: 680
        itemWidth: 120
        childAspectRatio: 2 / 3
        model: 30
        delegate: CoverImage {
            width: GridView.view.cellContentWidth
            height: GridView.view.cellContentHeight
            radius: 6
            source: index % 5 === 4 ? "" : root.baseUrl + "/poster/" + (index % 8) + ".png"
        }
    }
}
