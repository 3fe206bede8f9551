import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Tavolen.Ui

// A route whose page is not built yet: the shared title bar and an empty body. The home page
// links to the library and settings pages until it has its tabs.
AppPage {
    id: page
    objectName: "placeholderPage"
    title: titleKey !== "" ? qsTr(titleKey) : routeName
    header: AppTitleBar {
        title: page.title
        showBack: page.StackView.index > 0
    }

    Column {
        visible: page.routeName === "/home"
        anchors.centerIn: parent
        spacing: 16

        Repeater {
            model: [{ name: "homeLibraryLink", route: "/library", key: "library" },
                    { name: "homeSettingLink", route: "/setting", key: "setting" }]
            FocusButton {
                id: link
                required property var modelData
                required property int index
                objectName: modelData.name
                width: 200
                height: 44
                radius: 22
                focus: index === 0 && page.routeName === "/home"
                tapAction: function () {
                    const w = page.Window.window
                    if (w && w.navigate)
                        w.navigate(link.modelData.route)
                }
                RoundedBox {
                    anchors.fill: parent
                    radius: 22
                    color: AppTheme.primary
                    Text {
                        width: 200
                        height: 44
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        text: qsTr(link.modelData.key)
                        textFormat: Text.PlainText
                        color: "white"
                        font.pixelSize: AppTheme.bodyLarge
                    }
                }
            }
        }
    }
}
