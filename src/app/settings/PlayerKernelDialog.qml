import QtQuick
import Tavolen.Ui
import Tavolen.App

// The playback kernels; the chosen one in the accent colour (none for a kernel no longer
// offered). A choice is stored and closes the dialog.
FocusScope {
    id: chooser
    objectName: "playerKernelDialog"
    focus: true
    property SettingCtr ctr: null
    property var dialog: null

    implicitWidth: 280
    implicitHeight: column.implicitHeight

    Column {
        id: column
        width: parent.width
        spacing: 4
        Repeater {
            model: chooser.ctr ? chooser.ctr.playerKernels : []
            FocusButton {
                id: option
                required property string modelData
                required property int index
                readonly property bool current: chooser.ctr && chooser.ctr.playerType === modelData
                objectName: "kernel_" + modelData
                width: column.width
                height: 44
                focus: index === 0
                accessibleName: modelData
                tapAction: function () {
                    chooser.ctr.choosePlayerType(option.modelData)
                    if (chooser.dialog)
                        chooser.dialog.close()
                }
                Text {
                    objectName: "kernelName"
                    anchors.fill: parent
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    text: option.modelData
                    textFormat: Text.PlainText
                    color: option.current ? AppTheme.primary : AppTheme.bodyColor
                    font.pixelSize: AppTheme.bodyLarge
                    font.weight: option.current ? Font.Bold : Font.Normal
                }
            }
        }
    }
}
