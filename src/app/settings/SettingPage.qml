import QtQuick
import QtQuick.Controls
import Tavolen.Ui
import Tavolen.App

// "/setting", and the home page's "mine" tab (embedded, without the title bar).
AppPage {
    id: page
    objectName: "settingPage"
    readonly property SettingCtr ctr: controller
    readonly property alias list: list
    title: qsTr("setting")

    header: AppTitleBar {
        visible: !page.embedded
        height: visible ? implicitHeight : 0
        title: page.title
        showBack: page.StackView.index > 0
    }

    SettingListView {
        id: list
        anchors.fill: parent
        ctr: page.ctr
        focus: true
    }
}
