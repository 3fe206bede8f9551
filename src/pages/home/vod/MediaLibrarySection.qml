import QtQuick
import Tavolen.Ui
import Tavolen.Pages

// The strip of an Emby or Jellyfin library's media libraries: one tile per category of the video
// tab (the pseudo-categories take no room); a tile switches the tab to its category.
Column {
    id: section
    objectName: "mediaLibrarySection"

    property VodHomeCtr vodCtr: null
    readonly property var categories: vodCtr ? vodCtr.categories : []
    readonly property int libraryType: vodCtr && vodCtr.currentLibrary ? vodCtr.currentLibrary.type : 0
    readonly property alias list: strip
    // Not the item's visibility: that also falls while the page hides its content during a
    // refresh, and the tiles would be thrown away and their covers fetched again.
    readonly property bool shown: (libraryType === 3 || libraryType === 2) && categories.length > 0

    visible: shown
    height: shown ? implicitHeight : 0
    leftPadding: 18
    rightPadding: 18
    topPadding: 10

    HorizontalListSection {
        id: strip
        width: section.width - section.leftPadding - section.rightPadding
        title: qsTr("media_library")
        rowHeight: 142
        itemSpacing: 10
        model: section.shown ? section.categories.length : 0
        delegate: FocusButton {
            id: tile
            required property int index
            readonly property var category: section.categories[index]
            readonly property bool pseudo: category && (category.id === "trend" || category.id === "home")
            objectName: pseudo ? "" : "libraryTile"
            visible: !pseudo
            enabled: !pseudo
            activeFocusOnTab: !pseudo
            width: pseudo ? 0 : 180
            height: pseudo ? 0 : 136
            radius: 6
            accessibleName: category ? category.name : ""
            tapAction: function () { if (section.vodCtr) section.vodCtr.jumpToCategory(tile.index) }
            Column {
                width: 180
                spacing: 6
                CoverImage {
                    width: 180
                    height: 100
                    radius: 6
                    source: tile.category && tile.category.cover ? tile.category.cover : ""
                    placeholderAsset: "assets/images/ic_classify_cover.png"
                    accessibleName: tile.accessibleName
                }
                Text {
                    width: 180
                    horizontalAlignment: Text.AlignHCenter
                    text: tile.accessibleName
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: AppTheme.bodyColor
                    font.pixelSize: AppTheme.bodyMedium
                }
            }
        }
    }
}
