import QtQuick
import QtQuick.Controls
import Tavolen.Ui
import Tavolen.Library

// The fields the type needs, each checked as soon as it has been edited; validate() checks all.
// The folder button (local folders) asks `folderChooser` for a path.
AppForm {
    id: form
    objectName: "libraryEditForm"
    property LibraryEditCtr ctr: null
    // Anything with choose(done): done(path), "" for a cancelled choice.
    property var folderChooser: defaultChooser
    spacing: 10

    readonly property var propertyOf: ({ name: "name", address: "url", account: "account", cookie: "account",
                                         password: "password", userAgent: "userAgent" })
    readonly property var iconOf: ({ rename: Icons.rename, folder: Icons.folder, cloud: Icons.cloud,
                                     person: Icons.person, lock: Icons.lock, network: Icons.network })

    function selectPath() {
        folderChooser.choose(function (path) { if (form.ctr) form.ctr.applyChosenPath(path) })
    }
    function field(key) {
        for (let i = 0; i < fields.count; ++i) {
            const item = fields.itemAt(i)
            if (item && item.fieldKey === key)
                return item.input
        }
        return null
    }

    FolderChooser { id: defaultChooser }

    Repeater {
        id: fields
        model: form.ctr ? form.ctr.fields : []
        Item {
            id: holder
            required property var modelData
            readonly property string fieldKey: modelData.key
            readonly property string prop: form.propertyOf[modelData.key]
            readonly property alias input: input
            // What validate() of the form calls.
            function validate() { return input.validate() }
            width: form.width
            height: input.implicitHeight

            AppFormField {
                id: input
                objectName: "field_" + holder.fieldKey
                width: parent.width
                labelText: holder.modelData.label
                hintText: holder.modelData.hint
                iconPath: form.iconOf[holder.modelData.icon] || ""
                obscureText: holder.modelData.secret && form.ctr && form.ctr.obscureText
                text: form.ctr ? form.ctr[holder.prop] : ""
                validator: function (text) { return form.ctr ? form.ctr.validateField(holder.fieldKey, text) : "" }
                field.rightPadding: holder.modelData.secret ? 44 : 12
                Connections {
                    target: input.field
                    function onTextEdited() {
                        if (form.ctr)
                            form.ctr[holder.prop] = input.field.text
                        input.validate()
                    }
                }
            }
            IconButton {
                objectName: "eye_" + holder.fieldKey
                visible: holder.modelData.secret
                anchors.right: parent.right
                anchors.rightMargin: 6
                y: input.field.y + input.field.height / 2 - height / 2 + input.y
                iconPath: form.ctr && form.ctr.obscureText ? Icons.eyeOff : Icons.eye
                accessibleName: holder.modelData.label
                tapAction: function () { form.ctr.obscureText = !form.ctr.obscureText }
            }
        }
    }

    Item {
        visible: form.ctr && form.ctr.showsFolderButton
        width: form.width
        height: visible ? 24 : 0
        FocusButton {
            objectName: "selectPath"
            anchors.right: parent.right
            width: 60
            height: 24
            radius: 20
            tapAction: form.selectPath
            RoundedBox {
                anchors.fill: parent
                radius: 20
                color: AppTheme.primary
                Text {
                    width: 60
                    height: 24
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    text: qsTr("select_path")
                    textFormat: Text.PlainText
                    color: "white"
                    font.pixelSize: 10
                }
            }
        }
    }
}
