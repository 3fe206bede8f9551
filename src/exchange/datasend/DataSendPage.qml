import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Tavolen.Ui
import Tavolen.Exchange

// Sending to another installation: the receiver's address with "Connect", and the four send
// dialogs, which open only once an address is set.
AppPage {
    id: page
    objectName: "dataSendPage"
    readonly property DataSendCtr ctr: controller
    readonly property string peerAddress: ctr && ctr.service ? ctr.service.peerAddress : ""
    title: qsTr("dataSend")

    function win() { return page.Window.window }
    function dialog(component, options) { const w = win(); return w ? w.showAppDialog(component, options || {}) : null }

    function openPeerAddress() {
        return page.dialog(peerComponent, { title: qsTr("service") })
    }
    // The send dialog of `kind` (DataSendCtr.SendKind) titled `titleKey`; "Not connected" first
    // while no address is set.
    function openSend(kind, titleKey) {
        if (!page.ctr || !page.ctr.canSend())
            return null
        const component = kind === DataSendCtr.SendLibrary ? libraryComponent
                        : kind === DataSendCtr.SendDanMu ? danMuComponent
                        : kind === DataSendCtr.SendEpg ? epgComponent : cmsParseComponent
        const d = page.dialog(component, { title: qsTr(titleKey) })
        const content = d ? d.contentItemLoader.item : null
        if (content)
            content.dialogState = page.ctr.createSendState(kind, content)
        return d
    }

    header: AppTitleBar {
        title: page.title
        showBack: page.StackView.index > 0
    }

    Component {
        id: peerComponent
        PeerAddressDialog {
            address: page.peerAddress
            saveAction: function (text) { return page.ctr ? page.ctr.savePeerAddress(text) : false }
            validator: function (text) { return page.ctr ? page.ctr.validateAddress(text) : "" }
        }
    }
    Component { id: libraryComponent; SendLibraryDialog {} }
    Component { id: danMuComponent; SendDanMuApiDialog {} }
    Component { id: epgComponent; SendEpgApiDialog {} }
    Component { id: cmsParseComponent; SendCmsParseApiDialog {} }

    Item {
        id: addressRow
        x: 20
        y: 20
        width: page.width - 40
        height: 40
        Text {
            objectName: "peerAddressLine"
            anchors.left: parent.left
            anchors.right: connectButton.left
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("service") + ": " + (page.peerAddress !== "" ? page.peerAddress : qsTr("Not connected"))
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: AppTheme.titleColor
            font.pixelSize: AppTheme.bodyLarge
        }
        ShareDialogButton {
            id: connectButton
            objectName: "connectButton"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: 90
            height: 36
            radius: 18
            focus: true
            text: qsTr("Connect")
            tapAction: page.openPeerAddress
        }
    }

    Flickable {
        id: flick
        x: 20
        y: addressRow.y + addressRow.height + 10
        width: page.width - 40
        height: page.height - y - 20
        contentHeight: buttons.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        Column {
            id: buttons
            width: flick.width
            spacing: 10
            Repeater {
                model: [{ key: "sendLibrary", kind: DataSendCtr.SendLibrary },
                        { key: "sendDanMuApi", kind: DataSendCtr.SendDanMu },
                        { key: "sendEpgApi", kind: DataSendCtr.SendEpg },
                        { key: "sendCmsParseApi", kind: DataSendCtr.SendCmsParse }]
                ShareDialogButton {
                    required property var modelData
                    objectName: "send_" + modelData.key
                    width: buttons.width
                    height: 40
                    text: qsTr(modelData.key)
                    tapAction: function () { page.openSend(modelData.kind, modelData.key) }
                }
            }
        }
    }
}
