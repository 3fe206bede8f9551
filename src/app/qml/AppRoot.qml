import QtQuick
import QtQuick.Controls
import Tavolen.Ui
import Tavolen.App

ApplicationWindow {
    id: root
    title: "Tavolen"
    visible: false
    color: "#121212"

    Item {
        id: content
        objectName: "rootView"
        anchors.fill: parent
    }

    DimmingLayer {
        brightness: AppContext.screenBrightness ? AppContext.screenBrightness.brightness : 100
    }
}
