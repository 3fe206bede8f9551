import QtQuick
import Tavolen.Player

// The danmaku over the picture: the renderer filling the layer, bound to the page controller's
// comments due now, its player's playing state and its setting holder's option. It takes no
// pointer input.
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
        comments: layer.controller ? layer.controller.dueComments : null
        paused: !(layer.controller && layer.controller.player && layer.controller.player.value.isPlaying)
    }

    // Without a setting holder the view keeps its own defaults.
    Binding {
        target: view
        property: "option"
        when: !!layer.controller && !!layer.controller.settingHolder
        value: layer.controller && layer.controller.settingHolder ? layer.controller.settingHolder.danmakuOption
                                                                  : view.option
    }
}
