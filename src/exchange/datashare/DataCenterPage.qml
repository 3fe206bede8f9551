import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Tavolen.Ui

// The data centre: the way to the LAN exchange, the three API source lists and the TvBox import.
AppPage {
    id: page
    objectName: "dataCenterPage"
    title: qsTr("dataCenter")

    header: AppTitleBar {
        title: page.title
        showBack: page.StackView.index > 0
    }

    function navigate(route) { const w = page.Window.window; if (w && w.navigate) w.navigate(route) }

    Column {
        x: 20
        y: 10
        width: page.width - 40
        spacing: 10
        Repeater {
            model: [{ key: "dataShare", route: "/dataShare" },
                    { key: "barrage_service", route: "/danMuApi" },
                    { key: "epg_service", route: "/epgApi" },
                    { key: "cmsParseService", route: "/cmsParseApi" },
                    { key: "tvBoxSubscriptionImport", route: "/tvboxImport" }]
            SettingValueRow {
                required property var modelData
                required property int index
                objectName: "dataCenter_" + modelData.key
                width: parent.width
                focus: index === 0
                text: qsTr(modelData.key)
                tapAction: function () { page.navigate(modelData.route) }
            }
        }
    }
}
