import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Tavolen.Ui
import Tavolen.App

// Which tabs the home page shows, and the trend list of the video tab: one switch row each.
// Every change is stored at once.
AppPage {
    id: page
    objectName: "homeSettingPage"
    readonly property HomeSettingCtr ctr: controller
    title: qsTr("setting")

    // Label key, the controller's flag and its setter, in the order shown.
    readonly property var rows: [
        { key: "trend", flag: "showTrend", setter: "setShowTrend" },
        { key: "vod", flag: "showVod", setter: "setShowVod" },
        { key: "live", flag: "showLive", setter: "setShowLive" },
        { key: "music", flag: "showMusic", setter: "setShowMusic" },
        { key: "audiobook", flag: "showAudiobook", setter: "setShowAudiobook" },
        { key: "folder", flag: "showFolder", setter: "setShowFolder" },
        { key: "history", flag: "showHistory", setter: "setShowHistory" },
        { key: "library", flag: "showLibrary", setter: "setShowLibrary" }
    ]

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
            spacing: 0

            Repeater {
                model: page.rows
                SettingSwitchRow {
                    id: row
                    required property var modelData
                    required property int index
                    objectName: "homeSetting_" + modelData.key
                    width: column.width
                    focus: index === 0
                    text: qsTr(modelData.key)
                    value: page.ctr ? page.ctr[modelData.flag] : false
                    // The controller owns the state: a refused change leaves the switch as it was.
                    onToggled: (value) => { if (page.ctr) page.ctr[row.modelData.setter](value) }
                }
            }
        }
    }
}
