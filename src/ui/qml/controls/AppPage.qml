import QtQuick
import QtQuick.Controls
import Tavolen.Ui

// The base of every routed page; the router fills these properties when it opens the page.
Page {
    id: page
    property string routeName
    // The translation key of the route's title.
    property string titleKey
    property var args: ({})
    property QtObject controller: null
    property int entryId: 0
    // False while the page refuses the shared back action (a locked player).
    property bool leaveAllowed: true
    // Shown inside another page (a home tab) rather than on the page stack.
    property bool embedded: false
    // When the page has opened and nothing in it shows focus, the window focuses its first control.
    // The player pages turn this off: their key layer holds the focus and their bars show on demand.
    property bool focusFirstControl: true

    background: Rectangle { color: AppTheme.pageBackground }
}
