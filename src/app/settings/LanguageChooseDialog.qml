import QtQuick
import QtQuick.Controls
import Tavolen.Ui
import Tavolen.App

// The offered languages; the current one in the accent colour. A choice applies at once and closes
// the dialog; the focus goes back to the row that opened it.
FocusScope {
    id: chooser
    objectName: "languageChooseDialog"
    focus: true
    property SettingCtr ctr: null
    property var dialog: null
    // The title follows the language chosen here.
    onDialogChanged: if (dialog) dialog.title = Qt.binding(function () { return qsTr("languageChoose") })

    implicitWidth: 280
    implicitHeight: Math.min(column.implicitHeight, 360)

    Flickable {
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        Column {
            id: column
            width: parent.width
            spacing: 4
            Repeater {
                model: chooser.ctr ? chooser.ctr.languages : []
                FocusButton {
                    id: option
                    required property var modelData
                    required property int index
                    readonly property bool current: chooser.ctr && chooser.ctr.languageCode === modelData.locale
                    objectName: "language_" + modelData.locale
                    width: column.width
                    height: 44
                    focus: index === 0
                    accessibleName: modelData.name
                    tapAction: function () {
                        chooser.ctr.setLanguage(option.modelData.locale)
                        if (chooser.dialog)
                            chooser.dialog.close()
                    }
                    Text {
                        anchors.fill: parent
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        text: option.modelData.name
                        textFormat: Text.PlainText
                        color: option.current ? AppTheme.primary : AppTheme.bodyColor
                        font.pixelSize: AppTheme.bodyLarge
                        font.weight: option.current ? Font.Bold : Font.Normal
                    }
                }
            }
        }
    }
}
