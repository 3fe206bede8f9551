import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Tavolen.Ui
import Tavolen.Exchange

// The receiving side of the LAN exchange: the switch of the service and, while it runs, its
// address as text and as a QR code for the sender. Leaving the page stops the service.
AppPage {
    id: page
    objectName: "dataReceivePage"
    readonly property DataReceiveService ctr: controller
    title: qsTr("dataReceive")

    header: AppTitleBar {
        title: page.title
        showBack: page.StackView.index > 0
    }

    function stop() { if (page.ctr) page.ctr.stopServer() }
    StackView.onRemoved: page.stop()
    Component.onDestruction: page.stop()

    Flickable {
        id: flick
        anchors.fill: parent
        contentHeight: column.implicitHeight + 40
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Column {
            id: column
            x: 20
            y: 20
            width: flick.width - 40
            spacing: 20

            SettingRow {
                id: serviceRow
                objectName: "startServiceRow"
                width: column.width
                margin: 0
                rowHeight: 64
                focus: true
                readonly property bool running: page.ctr ? page.ctr.isRunning : false
                accessibleName: qsTr("startService")
                Accessible.role: Accessible.CheckBox
                Accessible.checkable: true
                Accessible.checked: running
                tapAction: function () { if (page.ctr) page.ctr.toggle() }
                title: [
                    Column {
                        width: serviceRow.width - 2 * 20 - 60
                        spacing: 2
                        Text {
                            width: parent.width
                            text: qsTr("startService")
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            color: AppTheme.bodyColor
                            font.pixelSize: AppTheme.bodyLarge
                        }
                        Text {
                            width: parent.width
                            text: qsTr("dataReceiveTip")
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            color: AppTheme.hintColor
                            font.pixelSize: AppTheme.bodySmall
                        }
                    }
                ]
                trailing: [
                    Switch {
                        objectName: "serviceSwitch"
                        scale: 0.6
                        checked: serviceRow.running
                        focusPolicy: Qt.NoFocus
                        Accessible.ignored: true
                        Material.accent: AppTheme.primary
                        // The switch follows the service; a tap on it is the row's.
                        onToggled: {
                            checked = Qt.binding(function () { return serviceRow.running })
                            if (page.ctr)
                                page.ctr.toggle()
                        }
                    }
                ]
            }

            Text {
                objectName: "serviceState"
                width: column.width
                text: !page.ctr || page.ctr.address === "" ? qsTr("serviceDiscontinued")
                                                           : qsTr("serviceStarted") + ": " + page.ctr.address
                textFormat: Text.PlainText
                wrapMode: Text.WrapAnywhere
                color: AppTheme.bodyColor
                font.pixelSize: AppTheme.bodyLarge
            }

            QrCodeItem {
                objectName: "addressQr"
                visible: page.ctr !== null && page.ctr.address !== ""
                width: 220
                height: 220
                anchors.horizontalCenter: parent.horizontalCenter
                text: page.ctr ? page.ctr.address : ""
                logo: "qrc:/assets/images/logo.png"
                logoSize: 40
            }
        }
    }
}
