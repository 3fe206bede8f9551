import QtQuick
import Tavolen.Ui
import Tavolen.Pages

// The trend page of the video tab: the banner and the eight trend rows. The page attaches to the
// one trend controller when it is made and detaches when it goes; the rows keep their videos while
// other category tabs are shown. Pulling down or the retry refreshes every row.
FocusScope {
    id: view
    objectName: "trendView"
    property VodHomeCtr vodCtr: null
    property int tabIndex: -1
    property TrendCtr ctr: null
    readonly property alias banner: banner
    readonly property alias refreshList: refreshList
    readonly property alias rows: rowRepeater
    readonly property alias setupHint: setupHint

    function attach() {
        if (ctr || !vodCtr)
            return
        ctr = vodCtr.attachTrend()
    }
    onVodCtrChanged: attach()
    Component.onCompleted: attach()
    Component.onDestruction: if (vodCtr && ctr) vodCtr.detachTrend()

    PageStateView {
        anchors.fill: parent
        pageState: view.ctr ? view.ctr.state : ({ status: 0 })
        retryAction: function () { if (view.ctr) view.ctr.refresh() }
        focus: true

        RefreshListView {
            id: refreshList
            objectName: "trendRefreshList"
            anchors.fill: parent
            loading: false
            noMore: true
            onRefresh: function () { if (view.ctr) view.ctr.refresh() }

            Column {
                width: refreshList.width
                spacing: 10
                // Without an API key nothing can load: say so, and where the key is set.
                Column {
                    id: setupHint
                    objectName: "trendSetupHint"
                    width: parent.width
                    visible: view.ctr !== null && view.ctr.setupHint !== ""
                    height: visible ? implicitHeight : 0
                    topPadding: 40
                    spacing: 16
                    Text {
                        objectName: "trendSetupHintText"
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        textFormat: Text.PlainText
                        text: view.ctr ? view.ctr.setupHint : ""
                        color: AppTheme.bodyColor
                        font.pixelSize: AppTheme.bodyLarge
                    }
                    FocusButton {
                        id: settingsButton
                        objectName: "trendSetupButton"
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: settingsLabel.implicitWidth + 40
                        height: 40
                        radius: 20
                        focus: setupHint.visible
                        tapAction: function () { if (view.ctr) view.ctr.openSettings() }
                        RoundedBox {
                            anchors.fill: parent
                            radius: 20
                            color: AppTheme.cardColor
                            Text {
                                id: settingsLabel
                                anchors.centerIn: parent
                                text: qsTr("setting")
                                textFormat: Text.PlainText
                                color: AppTheme.bodyColor
                                font.pixelSize: AppTheme.bodyLarge
                            }
                        }
                    }
                }
                TrendBanner {
                    id: banner
                    width: parent.width
                    ctr: view.ctr
                }
                Repeater {
                    id: rowRepeater
                    model: view.ctr ? view.ctr.rows : []
                    delegate: TrendRowSection {
                        required property var modelData
                        width: parent ? parent.width : 0
                        ctr: view.ctr
                        row: modelData.row
                        titleKey: modelData.titleKey
                        items: modelData.items
                    }
                }
                Item { width: 1; height: 20 }
            }
        }
    }
}
