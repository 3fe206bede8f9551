import QtQuick
import QtQuick.Window
import Tavolen.Ui
import Tavolen.Audiobook

// The book list's filter sheet, or a plain Flow of as many texts as the sheet has authors, made
// into a shown window on open().
Window {
    id: root
    width: 1280
    height: 760
    visible: true
    property AudiobookListCtr ctr: null
    property int texts: 0
    property Item shown: null

    Component {
        id: sheet
        AudiobookFilterSheet { ctr: root.ctr; width: 900; height: 640 }
    }
    Component {
        id: plainFlow
        Flow {
            width: 900
            spacing: 4
            Repeater {
                model: root.texts
                Text { required property int index; text: "作者 " + index }
            }
        }
    }
    function open(plain) { shown = (plain ? plainFlow : sheet).createObject(root.contentItem) }
    function close() { if (shown) shown.destroy(); shown = null }
}
