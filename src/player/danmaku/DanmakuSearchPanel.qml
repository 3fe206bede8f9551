import QtQuick
import QtQuick.Controls
import Tavolen.Ui
import Tavolen.Player

// The danmaku search dialog's body: the keyword (the video's name to begin with), the works the
// sources found, and on a work the choice of its episode, whose comments then load.
Item {
    id: panel
    objectName: "danmakuSearchPanel"

    property VideoPlayCtr controller: null
    // Set by the dialog that shows the panel.
    property var dialog: null
    readonly property DanmakuService service: controller ? controller.danmakuService : null
    readonly property alias keywordField: keywordField
    readonly property alias searchButton: searchButton
    readonly property alias resultList: resultList
    // The episode choice waiting for its comments: {anime, episode}.
    property var pending: null

    implicitWidth: 360
    implicitHeight: Math.min(360, topRow.height + 10 + Math.max(200, resultList.contentHeight))
    width: implicitWidth
    height: implicitHeight

    function win() { return panel.Window.window }
    function toast(text) {
        const w = win()
        if (w && typeof w.showToast === "function")
            w.showToast(text)
    }
    function submit() {
        const keyword = keywordField.text.trim()
        if (keyword === "" || !service)
            return
        service.search(keyword, true)
    }
    // The row takes the focus back when the dialog closes.
    function openEpisodes(row) {
        const w = win()
        if (!service || !w || typeof w.showAppDialog !== "function")
            return
        const dialog = w.showAppDialog(episodeDialog, { title: qsTr("episode_selection"), barrierDismissible: true })
        dialog.closed.connect(function () {
            const rowItem = resultList.itemAtIndex(row)
            if (rowItem)
                rowItem.forceActiveFocus()
        })
        const body = dialog.contentItemLoader.item
        if (!body)
            return
        body.episodes = service.episodeTitles(row)
        body.currentIndex = service.selectedEpisode
        body.onSelect = function (i) { panel.chooseEpisode(i, row) }
    }
    function chooseEpisode(episode, row) {
        const w = win()
        if (w && typeof w.showLoadingDialog === "function")
            w.showLoadingDialog()
        pending = { anime: row, episode: episode }
        service.chooseEpisode(episode, row)
    }
    function logCount() { console.debug("movieList===> " + (service ? service.resultCount : 0)) }

    Component.onCompleted: {
        keywordField.text = controller && controller.item && controller.item.name ? controller.item.name : ""
        if (service)
            service.search(keywordField.text.trim(), false)
        logCount()
    }

    Connections {
        target: panel.service
        function onResultsChanged() { panel.logCount() }
        function onEpisodeLoaded(anime, episode, count) {
            if (!panel.pending || panel.pending.anime !== anime || panel.pending.episode !== episode)
                return
            panel.pending = null
            const w = panel.win()
            if (w && typeof w.hideLoadingDialog === "function")
                w.hideLoadingDialog()
            if (count === 0) {
                panel.toast(qsTr("no_danmu_found"))
                return
            }
            panel.toast(qsTr("danmu_count").replace("{n}", String(count)))
            if (panel.dialog)
                panel.dialog.close()
        }
    }

    Row {
        id: topRow
        width: parent.width
        spacing: 10
        LabeledTextField {
            id: keywordField
            objectName: "danmakuKeywordField"
            field.focus: true
            width: parent.width - searchButton.width - parent.spacing
            accessibleName: qsTr("search_danmu")
            onSubmitted: panel.submit()
        }
        FocusButton {
            id: searchButton
            objectName: "danmakuSearchButton"
            anchors.verticalCenter: parent.verticalCenter
            width: searchLabel.implicitWidth + 28
            height: 36
            radius: 18
            tapAction: panel.submit
            Rectangle {
                anchors.fill: parent
                radius: 18
                color: AppTheme.primary
                Text {
                    id: searchLabel
                    anchors.centerIn: parent
                    text: qsTr("search")
                    textFormat: Text.PlainText
                    color: "white"
                    font.pixelSize: AppTheme.bodyMedium
                }
            }
        }
    }

    PageStateView {
        id: stateView
        anchors.top: topRow.bottom
        anchors.topMargin: 10
        width: parent.width
        height: parent.height - topRow.height - 10
        pageState: panel.service ? panel.service.state : ({ status: 0 })

        ListView {
            id: resultList
            objectName: "danmakuResultList"
            anchors.fill: parent
            clip: true
            spacing: 8
            boundsBehavior: Flickable.StopAtBounds
            keyNavigationEnabled: false
            model: panel.service ? panel.service.resultModel : null
            ScrollBar.vertical: ScrollBar { policy: resultList.contentHeight > resultList.height ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff }
            delegate: FocusButton {
                id: row
                objectName: "danmakuResult" + index
                required property int index
                required property string animeTitle
                required property string sourceName
                required property string typeDescription
                required property string imageUrl
                required property string startDate
                required property int episodeCount
                required property string rating
                required property bool hasEpisodes
                readonly property bool selected: panel.service !== null && index === panel.service.selectedAnime
                width: resultList.width
                height: 128
                radius: 8
                accessibleName: animeTitle
                tapAction: () => {
                    if (row.hasEpisodes)
                        panel.openEpisodes(row.index)
                    else
                        panel.toast("查询弹幕失败")
                }
                Row {
                    x: 4
                    y: 4
                    spacing: 10
                    CoverImage {
                        width: 80
                        height: 120
                        radius: 6
                        source: row.imageUrl
                        accessibleName: row.animeTitle
                    }
                    Column {
                        width: resultList.width - 80 - 10 - 12
                        spacing: 4
                        Text {
                            objectName: "danmakuResultTitle"
                            width: parent.width
                            text: row.animeTitle
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            maximumLineCount: 2
                            elide: Text.ElideRight
                            color: row.selected ? AppTheme.primary : AppTheme.titleColor
                            font.pixelSize: AppTheme.titleSmall
                            font.weight: Font.Bold
                        }
                        DanmakuInfoLine { width: parent.width; text: qsTr("source") + ": " + row.sourceName }
                        DanmakuInfoLine { width: parent.width; text: qsTr("type") + ": " + row.typeDescription + " (" + row.episodeCount + ")" }
                        DanmakuInfoLine { width: parent.width; text: qsTr("premiere") + ": " + row.startDate }
                        DanmakuInfoLine { width: parent.width; text: qsTr("rating") + ": " + row.rating }
                    }
                }
            }
        }
    }

    Component {
        id: episodeDialog
        DanmakuEpisodeDialog {}
    }
}
