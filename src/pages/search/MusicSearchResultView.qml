import QtQuick
import Tavolen.Ui
import Tavolen.Pages

// The music answers: per library its artists, albums and songs, each list under its title; a
// list that is empty shows nothing.
SearchResultLayout {
    id: view
    objectName: "musicSearchResultView"

    pageComponent: Component {
        Flickable {
            id: page
            objectName: "musicResultPage"
            property var record: null
            property int pageIndex: 0
            clip: true
            contentHeight: sections.height + 20
            boundsBehavior: Flickable.StopAtBounds
            Column {
                id: sections
                x: 12
                y: 10
                width: page.width - 24
                spacing: 16
                Repeater {
                    model: [
                        { key: "artists", title: qsTr("singer") },
                        { key: "albums", title: qsTr("album") },
                        { key: "songs", title: qsTr("song") }
                    ]
                    delegate: Column {
                        id: section
                        required property var modelData
                        readonly property var names: {
                            const list = page.record ? page.record[modelData.key] : null
                            const out = []
                            if (list)
                                for (let i = 0; i < list.length; ++i)
                                    out.push(String(list[i].name))
                            return out
                        }
                        objectName: "musicSection_" + modelData.key
                        visible: names.length > 0
                        width: sections.width
                        spacing: 8
                        Text {
                            text: section.modelData.title
                            color: AppTheme.titleColor
                            font.pixelSize: AppTheme.titleSmall
                            font.weight: Font.Bold
                        }
                        Flow {
                            width: section.width
                            spacing: 10
                            Repeater {
                                model: section.names
                                delegate: SearchChip {
                                    required property string modelData
                                    objectName: "musicResultName"
                                    text: modelData
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
