import QtQuick
import Tavolen.Ui

// The poster grid of the benchmark: VideoItemCards, or plain Images with sourceSize (the floor).
Rectangle {
    id: root
    width: 1280
    height: 720
    color: AppTheme.pageBackground

    property string baseUrl
    property bool plain: false
    property int count: 1000
    property alias grid: grid

    ResponsiveGridView {
        id: grid
        objectName: "grid"
        anchors.fill: parent
        itemWidth: 160
        childAspectRatio: 0.55
        model: root.count
        delegate: root.plain ? plainDelegate : cardDelegate
    }

    Component {
        id: cardDelegate
        VideoItemCard {
            width: GridView.view.cellContentWidth
            height: GridView.view.cellContentHeight
            readonly property bool ready: coverImage.loaded
            item: ({ name: "Poster " + index, cover: root.baseUrl + "/p/" + index + ".jpg",
                     rating: "7." + (index % 10), year: String(1980 + index % 40), unplayedCount: index % 7 })
        }
    }

    Component {
        id: plainDelegate
        Image {
            width: GridView.view.cellContentWidth
            height: GridView.view.cellContentHeight
            readonly property bool ready: status === Image.Ready
            asynchronous: true
            fillMode: Image.PreserveAspectCrop
            sourceSize.width: Math.floor(width * Screen.devicePixelRatio * 3 > 1500 ? width * Screen.devicePixelRatio : width * Screen.devicePixelRatio * 3)
            source: root.baseUrl + "/p/" + index + ".jpg"
        }
    }
}
