import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Tavolen.Ui

// A route whose page is not built yet: the shared title bar and an empty body. The home page
// links to the library page until it has its tabs.
AppPage {
    id: page
    objectName: "placeholderPage"
    title: titleKey !== "" ? qsTr(titleKey) : routeName
    header: AppTitleBar {
        title: page.title
        showBack: page.StackView.index > 0
    }

    FocusButton {
        objectName: "homeLibraryLink"
        visible: page.routeName === "/home"
        anchors.centerIn: parent
        width: 200
        height: 44
        radius: 22
        focus: visible
        tapAction: function () {
            const w = page.Window.window
            if (w && w.navigate)
                w.navigate("/library")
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
                text: qsTr("library")
                textFormat: Text.PlainText
                color: "white"
                font.pixelSize: AppTheme.bodyLarge
            }
        }
    }
}
