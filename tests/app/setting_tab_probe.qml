import QtQuick
import Tavolen.Ui
import Tavolen.App

// A stand-in for the home page's "mine" tab: the settings page, found through the router's table.
AppPage {
    id: page
    objectName: "settingTabProbe"

    Loader {
        id: tab
        objectName: "mineTab"
        anchors.fill: parent
        focus: true
        onLoaded: item.focus = true
        Component.onCompleted: {
            const embedded = AppContext.router.embedPage("/setting", tab)
            setSource(embedded.page, embedded.properties)
        }
    }
}
