import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Tavolen.Ui
import Tavolen.Assistant

// The assistant's settings: the switch, the endpoint address, the key (hidden behind an eye
// button) and the model. Nothing is stored before Save; leaving the page drops the edits.
AppPage {
    id: page
    objectName: "aiSettingPage"
    readonly property AiSettingCtr ctr: controller
    title: qsTr("ai_assistant")

    header: AppTitleBar {
        title: page.title
        showBack: page.StackView.index > 0
    }

    Flickable {
        id: flick
        anchors.fill: parent
        contentHeight: column.implicitHeight + 20
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Column {
            id: column
            x: 20
            y: 10
            width: flick.width - 40
            spacing: 12

            SettingSwitchRow {
                objectName: "aiEnableRow"
                width: column.width
                focus: true
                text: qsTr("ai_enable")
                value: page.ctr ? page.ctr.enable : false
                onToggled: (value) => { if (page.ctr) page.ctr.setEnable(value) }
            }

            Column {
                width: column.width
                spacing: 4

                AppFormField {
                    id: urlField
                    objectName: "aiUrlField"
                    width: parent.width
                    labelText: qsTr("ai_url")
                    hintText: qsTr("ai_url_hint")
                    iconPath: Icons.link
                    text: page.ctr ? page.ctr.urlController.text : ""
                    field.inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase
                    Connections {
                        target: urlField.field
                        function onTextEdited() { if (page.ctr) page.ctr.urlController.text = urlField.field.text }
                    }
                }

                Text {
                    objectName: "aiUrlPlainHttp"
                    visible: page.ctr !== null && page.ctr.urlPlainHttp
                    x: 30 + 12
                    width: parent.width - x
                    text: qsTr("ai_url_plain_http")
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: "#e65100"
                    font.pixelSize: AppTheme.bodyMedium
                }
            }

            Item {
                width: column.width
                height: keyField.height

                AppFormField {
                    id: keyField
                    objectName: "aiKeyField"
                    width: parent.width
                    labelText: qsTr("ai_key")
                    hintText: qsTr("ai_key_hint")
                    iconPath: Icons.key
                    obscureText: !(page.ctr && page.ctr.keyVisible)
                    // The key never reaches the key log, shown or not.
                    logObscured: true
                    text: page.ctr ? page.ctr.keyController.text : ""
                    field.rightPadding: 44
                    field.inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                    Connections {
                        target: keyField.field
                        function onTextEdited() { if (page.ctr) page.ctr.keyController.text = keyField.field.text }
                    }
                }

                IconButton {
                    objectName: "aiKeyEye"
                    anchors.right: parent.right
                    anchors.rightMargin: 6
                    y: keyField.field.y + keyField.field.height / 2 - height / 2
                    iconPath: page.ctr && page.ctr.keyVisible ? Icons.eye : Icons.eyeOff
                    accessibleName: qsTr("ai_key")
                    tapAction: function () { if (page.ctr) page.ctr.toggleKeyVisible() }
                    // The eye lies over the field's end: Left goes back into the field.
                    Keys.onLeftPressed: (event) => {
                        event.accepted = true
                        keyField.field.forceActiveFocus(Qt.TabFocusReason)
                    }
                }
            }

            AppFormField {
                id: modelField
                objectName: "aiModelField"
                width: column.width
                labelText: qsTr("ai_model")
                hintText: qsTr("ai_model_hint")
                iconPath: Icons.brain
                // Enter here saves.
                nextOnAccept: false
                text: page.ctr ? page.ctr.modelController.text : ""
                Connections {
                    target: modelField.field
                    function onTextEdited() { if (page.ctr) page.ctr.modelController.text = modelField.field.text }
                    function onAccepted() { if (page.ctr) page.ctr.save() }
                }
            }

            Item { width: 1; height: 6 }

            FocusButton {
                objectName: "aiSaveButton"
                width: column.width
                height: 44
                radius: 22
                tapAction: function () { if (page.ctr) page.ctr.save() }
                RoundedBox {
                    anchors.fill: parent
                    radius: 22
                    color: AppTheme.primary
                    Text {
                        width: parent.width
                        height: 44
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        text: qsTr("save")
                        textFormat: Text.PlainText
                        color: "white"
                        font.pixelSize: AppTheme.bodyLarge
                    }
                }
            }
        }
    }
}
