import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Tavolen.Ui
import Tavolen.Library

// The form of one library: a new one of the route's type, or the stored one of its id. "sure"
// checks every field, then saves behind the loading dialog; the page closes when the save or
// delete ends well and keeps the input when it does not.
AppPage {
    id: page
    objectName: "libraryEditPage"
    readonly property LibraryEditCtr ctr: controller
    readonly property alias form: form

    function win() { return page.Window.window }

    function sure() {
        if (!form.validate())
            return false
        return ctr.save()
    }

    header: AppTitleBar {
        title: ""
        showBack: true
    }

    // The form is filled one frame after the page shows.
    Component.onCompleted: Qt.callLater(function () { if (page.ctr) page.ctr.load() })

    Connections {
        target: page.ctr
        function onBusyChanged() {
            const w = page.win()
            if (!w)
                return
            if (page.ctr.busy && w.showLoadingDialog)
                w.showLoadingDialog()
            else if (!page.ctr.busy && w.hideLoadingDialog)
                w.hideLoadingDialog()
        }
        function onFinished() {
            const w = page.win()
            if (w && w.goBack && page.StackView.status === StackView.Active)
                w.goBack()
        }
    }

    Flickable {
        id: scroller
        objectName: "editScroller"
        anchors.fill: parent
        contentWidth: width
        contentHeight: body.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        Column {
            id: body
            width: Math.min(800, scroller.width - 40)
            x: (scroller.width - width) / 2
            spacing: 0

            Item { width: 1; height: 30 }
            LibraryTypeHeader {
                width: parent.width
                typeName: page.ctr ? page.ctr.typeName : ""
                typeDescription: page.ctr ? page.ctr.typeDescription : ""
                typeIcon: page.ctr ? page.ctr.typeIcon : ""
            }
            Item { width: 1; height: 60 }
            LibraryEditForm {
                id: form
                width: parent.width
                ctr: page.ctr
            }
            Item { width: 1; height: 10 }
            SwitchRow {
                objectName: "switch_home"
                width: parent.width
                title: qsTr("home")
                value: page.ctr ? page.ctr.isMain : false
                onToggled: (value) => page.ctr.isMain = value
            }
            SwitchRow {
                objectName: "switch_search"
                width: parent.width
                title: qsTr("search")
                value: page.ctr ? page.ctr.isSearch : false
                onToggled: (value) => page.ctr.isSearch = value
            }
            SwitchRow {
                objectName: "switch_adult"
                width: parent.width
                title: qsTr("adult")
                value: page.ctr ? page.ctr.isAdult : false
                onToggled: (value) => page.ctr.isAdult = value
            }
            Item { width: 1; height: 20 }
            FocusButton {
                objectName: "sureButton"
                width: parent.width
                height: 40
                radius: 20
                tapAction: page.sure
                RoundedBox {
                    anchors.fill: parent
                    radius: 20
                    color: AppTheme.primary
                    Text {
                        width: body.width
                        height: 40
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        text: qsTr("sure")
                        textFormat: Text.PlainText
                        color: "white"
                        font.pixelSize: AppTheme.bodyLarge
                    }
                }
            }
            Item { width: 1; height: 4; visible: deleteButton.visible }
            FocusButton {
                id: deleteButton
                objectName: "deleteButton"
                visible: page.ctr && page.ctr.showsDelete
                width: parent.width
                height: 40
                radius: 20
                tapAction: function () { page.ctr.remove() }
                RoundedBox {
                    anchors.fill: parent
                    radius: 20
                    color: AppTheme.cardColor
                    Text {
                        width: body.width
                        height: 40
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        text: qsTr("delete")
                        textFormat: Text.PlainText
                        color: "red"
                        font.pixelSize: AppTheme.bodyLarge
                    }
                }
            }
            Item { width: 1; height: 30 }
        }
    }
}
