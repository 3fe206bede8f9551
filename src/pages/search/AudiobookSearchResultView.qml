import QtQuick
import Tavolen.Ui
import Tavolen.Pages

// The audiobook answers: per library a list of cards; a card opens the audiobook's detail.
SearchResultLayout {
    id: view
    objectName: "audiobookSearchResultView"
    // Called with (result row, audiobook row).
    property var openAudiobook: null

    pageComponent: Component {
        ListView {
            id: cards
            objectName: "audiobookResultList"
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
            model: record ? record.audiobooks : []
            delegate: SearchResultCard {
                required property var modelData
                required property int index
                objectName: "audiobookResultCard"
                width: ListView.view.width - 24
                cover: modelData.cover || ""
                title: modelData.title || ""
                subtitle: modelData.authorName || ""
                overview: modelData.description || ""
                headers: cards.record ? cards.record.imageHeaders || {} : {}
                tapAction: function () {
                    if (view.openAudiobook)
                        view.openAudiobook(cards.pageIndex, index)
                }
            }
        }
    }
}
