import QtQuick
import Tavolen.Player

// The danmaku over the picture: the renderer filling the layer, bound to the page controller,
// which receives the renderer's controller once it is made. It takes no pointer input.
Item {
    id: layer
    objectName: "danmakuLayer"

    property VideoPlayCtr controller: null
    readonly property alias view: view

    enabled: false

    DanmakuView {
        id: view
        objectName: "danmakuView"
        anchors.fill: parent
        playController: layer.controller
    }
}
