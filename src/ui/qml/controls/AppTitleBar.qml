import QtQuick
import QtQuick.Window
import Tavolen.Ui
import "Icons.js" as Icons

// The shared title bar: a back button and the page title. Back runs `backAction`, or the
// window's shared back action when none is given.
Item {
    id: bar
    property string title
    property bool showBack: true
    property var backAction: null
    default property alias actions: actionRow.data

    implicitHeight: 56
    implicitWidth: 320

    function back() {
        if (backAction)
            backAction()
        else if (Window.window && typeof Window.window.goBack === "function")
            Window.window.goBack()
    }

    IconButton {
        id: backButton
        objectName: "backButton"
        visible: bar.showBack
        anchors.left: parent.left
        anchors.leftMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        iconPath: Icons.back
        accessibleName: qsTr("back")
        tapAction: bar.back
    }

    Text {
        objectName: "titleText"
        Accessible.role: Accessible.Heading
        Accessible.name: text
        anchors.left: backButton.visible ? backButton.right : parent.left
        anchors.leftMargin: 12
        anchors.right: actionRow.left
        anchors.verticalCenter: parent.verticalCenter
        text: bar.title
        textFormat: Text.PlainText
        elide: Text.ElideRight
        color: AppTheme.titleColor
        font.pixelSize: AppTheme.titleMedium
        font.weight: Font.Bold
    }

    Row {
        id: actionRow
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4
    }
}
