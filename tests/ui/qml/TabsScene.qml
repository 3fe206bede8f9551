import QtQuick
import Tavolen.Ui

// A home-tab strip with many categories and the programme dialog, as the program shows them.
Rectangle {
    id: root
    width: 1280
    height: 720
    color: AppTheme.pageBackground

    // An EpgChannelBean from the test.
    property var channel: null
    property string channelName: ""
    readonly property alias bar: bar
    property var guideDialog: null

    function openGuide() {
        guideDialog = dialogs.open(guideComponent, { title: root.channelName })
        return guideDialog
    }

    SpatialNavigator { id: navigator; window: root.Window.window }

    ScrollTabBar {
        id: bar
        objectName: "sceneBar"
        anchors.fill: parent
        anchors.topMargin: 20
        popoverHost: popovers
        showPrevButton: true
        showNextButton: true
        showMoreButton: true
        initialIndex: 3
        titles: ["推荐", "电影", "电视剧", "动漫", "综艺", "纪录片", "儿童", "体育", "新闻", "音乐", "科技",
                 "历史", "旅行", "美食", "财经", "汽车", "游戏", "教育", "健康", "时尚", "军事", "法治"]
        pages: titles.map(() => pageComponent)
    }

    Component {
        id: pageComponent
        Item {
            Grid {
                x: 16
                y: 16
                columns: 6
                spacing: 12
                Repeater {
                    model: 12
                    FocusButton {
                        objectName: "pageCard" + index
                        radius: 10
                        RoundedBox {
                            radius: 10
                            color: AppTheme.cardColor
                            Item { width: 190; height: 110 }
                        }
                    }
                }
            }
        }
    }

    Component {
        id: guideComponent
        EpgProgrammeDialog { channel: root.channel }
    }

    DialogHost { id: dialogs }
    PopoverHost { id: popovers }
}
