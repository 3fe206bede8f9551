import QtQuick
import Tavolen.Ui
import Tavolen.Pages

// The video answers: per library a list of cards; a card opens its video.
SearchResultLayout {
    id: view
    objectName: "videoSearchResultView"
    // Called with (result row, video row).
    property var openVideo: null

    pageComponent: Component {
        ListView {
            id: cards
            objectName: "videoResultList"
            property var record: null
            property int pageIndex: 0
            clip: true
            spacing: 10
            topMargin: 10
            bottomMargin: 10
            leftMargin: 12
            rightMargin: 12
            keyNavigationEnabled: false
            boundsBehavior: Flickable.StopAtBounds
            model: record ? record.videos : []
            delegate: SearchResultCard {
                required property var modelData
                required property int index
                objectName: "videoResultCard"
                width: ListView.view.width - 24
                cover: modelData.cover || ""
                title: modelData.name || ""
                overview: modelData.overview || ""
                tags: modelData.labels || []
                headers: cards.record ? cards.record.imageHeaders || {} : {}
                tapAction: function () {
                    if (view.openVideo)
                        view.openVideo(cards.pageIndex, index)
                }
            }
        }
    }
}
