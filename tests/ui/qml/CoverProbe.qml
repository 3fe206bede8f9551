import QtQuick
import Tavolen.Ui

// A scene for the cover and card tests: covers made on demand, and a grid of covers.
Item {
    id: root
    width: 800
    height: 600

    property string baseUrl
    property int gridCount: 0

    function make(props) {
        return coverComponent.createObject(root, props)
    }
    function makeCard(props) {
        return cardComponent.createObject(root, props)
    }

    Component {
        id: coverComponent
        CoverImage { width: 120; height: 180; radius: 6 }
    }
    Component {
        id: cardComponent
        VideoItemCard { width: 140; height: 240 }
    }

    property alias grid: grid
    ResponsiveGridView {
        id: grid
        objectName: "coverGrid"
        visible: root.gridCount > 0
        x: 0; y: 0
        width: 600; height: 400
        itemWidth: 100
        childAspectRatio: 2 / 3
        model: root.gridCount
        delegate: CoverImage {
            width: GridView.view.cellContentWidth
            height: GridView.view.cellContentHeight
            source: root.baseUrl + "/grid/" + index + ".png"
        }
    }
}
