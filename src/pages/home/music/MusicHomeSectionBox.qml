import QtQuick
import Tavolen.Ui

// The rounded card box (radius 10) a music tab section sits in; it takes no space while `shown`
// is false.
Rectangle {
    id: box
    property bool shown: true
    // The height of what the box holds.
    property real contentHeight: 0
    default property alias content: inner.data
    readonly property alias inner: inner

    visible: shown
    height: shown ? contentHeight + 20 : 0
    radius: 10
    color: AppTheme.cardColor
    Item {
        id: inner
        x: 10
        y: 10
        width: box.width - 20
    }
}
