import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Tavolen.Ui
import Tavolen.Library
import Tavolen.Exchange

// The TvBox import: a subscription link or a local ".json" path and an optional user agent; the
// import runs in the progress dialog.
AppPage {
    id: page
    objectName: "tvBoxImportPage"
    readonly property TvBoxImportCtr ctr: controller
    title: qsTr("tvBoxSubscriptionImport")

    function win() { return page.Window.window }
    function dialog(component, options) { const w = win(); return w ? w.showAppDialog(component, options || {}) : null }

    // "tvBoxImportAction": the form check first.
    function runImport() {
        if (!page.ctr || !form.validate())
            return
        page.ctr.importSubscription()
    }

    header: AppTitleBar {
        title: page.title
        showBack: page.StackView.index > 0
    }

    FileChooser {
        pickers: page.ctr ? page.ctr.pickers : null
    }

    Connections {
        target: page.ctr
        // A picked file's path.
        function onLinkChanged() {
            if (linkField.text !== page.ctr.link) {
                linkField.text = page.ctr.link
                linkField.validate()
            }
        }
        function onImportReady(run) {
            const d = page.dialog(progressComponent, { title: qsTr("import_library"), barrierDismissible: false })
            const content = d ? d.contentItemLoader.item : null
            if (content)
                content.run = run
        }
    }
    Component {
        id: progressComponent
        LibraryImportProgressDialog {}
    }

    Flickable {
        id: flick
        anchors.fill: parent
        contentHeight: column.implicitHeight + 40
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: column
            x: 20
            y: 20
            width: flick.width - 40
            spacing: 10

            AppForm {
                id: form
                width: parent.width
                spacing: 10

                AppFormField {
                    id: linkField
                    objectName: "field_tvBoxLink"
                    width: form.width
                    field.focus: true
                    field.objectName: "tvBoxLinkInput"
                    iconPath: Icons.cloud
                    labelText: qsTr("tvBoxSubscriptionLink")
                    hintText: qsTr("tvBoxInputHint")
                    text: page.ctr ? page.ctr.link : ""
                    validator: function (text) { return page.ctr ? page.ctr.validateLink(text) : "" }
                    Connections {
                        target: linkField.field
                        function onTextEdited() {
                            if (page.ctr)
                                page.ctr.link = linkField.text
                            linkField.validate()
                        }
                    }
                }
                AppFormField {
                    id: uaField
                    objectName: "field_userAgent"
                    width: form.width
                    field.objectName: "userAgentInput"
                    iconPath: Icons.network
                    labelText: qsTr("user_agent")
                    hintText: qsTr("user_agent_edit")
                    text: page.ctr ? page.ctr.userAgent : ""
                    Connections {
                        target: uaField.field
                        function onTextEdited() { if (page.ctr) page.ctr.userAgent = uaField.text }
                    }
                }
            }

            ShareDialogButton {
                objectName: "selectPathButton"
                anchors.right: parent.right
                width: 100
                height: 32
                radius: 16
                filled: false
                text: qsTr("select_path")
                tapAction: function () { if (page.ctr) page.ctr.pickJsonFile() }
            }

            Text {
                width: parent.width
                text: qsTr("tvBoxImportNote")
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: AppTheme.hintColor
                font.pixelSize: AppTheme.bodySmall + 1
            }

            ShareDialogButton {
                objectName: "tvBoxImportButton"
                width: parent.width
                text: qsTr("tvBoxImportAction")
                tapAction: page.runImport
            }
        }
    }
}
