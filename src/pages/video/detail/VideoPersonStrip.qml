import QtQuick
import Tavolen.Ui

// A titled row of people (directors or cast): portrait and name; nothing when there is nobody.
// Tapping a person does nothing.
HorizontalListSection {
    id: strip
    property var people: []
    visible: people.length > 0
    height: visible ? implicitHeight : 0
    titleColor: "white"
    arrowsTakeKeyFocus: false
    rowHeight: 156
    itemSpacing: 10
    model: people.length
    delegate: FocusButton {
        required property int index
        readonly property var person: strip.people[index]
        objectName: "personItem"
        width: 100
        height: 146
        accessibleName: person ? person.name : ""
        Column {
            width: 100
            spacing: 6
            CoverImage {
                width: 100
                height: 120
                radius: 10
                source: person ? person.avatar : ""
                placeholderAsset: "assets/images/ic_person_cover.png"
            }
            Text {
                width: 100
                horizontalAlignment: Text.AlignHCenter
                text: person ? person.name : ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                color: "white"
                font.pixelSize: AppTheme.bodyMedium
            }
        }
    }
}
