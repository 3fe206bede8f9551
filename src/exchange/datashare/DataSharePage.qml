import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Tavolen.Ui

// The LAN exchange: receiving from or sending to another installation.
AppPage {
    id: page
    objectName: "dataSharePage"
    title: qsTr("dataShare")

    header: AppTitleBar {
        title: page.title
        showBack: page.StackView.index > 0
    }

    function navigate(route) { const w = page.Window.window; if (w && w.navigate) w.navigate(route) }

    Column {
        x: 20
        y: 20
        width: page.width - 40
        spacing: 10
        SettingValueRow {
            objectName: "dataShare_dataReceive"
            width: parent.width
            focus: true
            text: qsTr("dataReceive")
            tapAction: function () { page.navigate("/dataReceive") }
        }
        SettingValueRow {
            objectName: "dataShare_dataSend"
            width: parent.width
            text: qsTr("dataSend")
            tapAction: function () { page.navigate("/dataSend") }
        }
    }
}
