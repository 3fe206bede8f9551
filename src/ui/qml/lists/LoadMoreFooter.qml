import QtQuick
import QtQuick.Controls
import Tavolen.Ui

// What follows the items of a paged list or grid: the load-more button (while more can come and
// nothing loads), the 60 px loading animation (while the caller loads), and the footer row (a small
// spinner while the host is busy, else "noMoreData" once nothing more comes).
//
// The button hides as soon as a load starts. When it held the focus, focusLeaving() asks the host
// to put it back on its items; the focus never stays on a control that is gone.
Column {
    id: footer

    property bool loading: false
    property bool noMore: false
    property bool busy: false
    property var loadAction: null
    readonly property alias loadMoreButton: loadMore
    readonly property alias loadingIndicator: spinner
    readonly property alias footerText: noMoreText

    signal focusLeaving()

    FocusButton {
        id: loadMore
        objectName: "loadMoreButton"
        anchors.horizontalCenter: parent.horizontalCenter
        visible: !footer.loading && !footer.noMore
        height: visible ? implicitHeight : 0
        radius: 20
        margin: 20
        tapAction: () => { if (footer.loadAction) footer.loadAction() }
        onVisibleChanged: if (!visible && activeFocus) footer.focusLeaving()
        RoundedBox {
            radius: 20
            color: AppTheme.primary
            horizontalPadding: 10
            verticalPadding: 6
            Text {
                text: qsTr("loadMore")
                color: "white"
                font.pixelSize: AppTheme.bodyMedium
            }
        }
    }

    Item {
        width: parent.width
        visible: footer.loading
        height: visible ? 100 : 0
        BusyIndicator {
            id: spinner
            objectName: "loadingIndicator"
            anchors.centerIn: parent
            width: 60
            height: 60
            running: parent.visible
        }
    }

    Item {
        objectName: "footer"
        width: parent.width
        height: footer.busy || footer.noMore ? footerRow.height + 32 : 0
        visible: height > 0
        Item {
            id: footerRow
            anchors.centerIn: parent
            width: footer.busy ? smallSpinner.width : noMoreText.width
            height: footer.busy ? smallSpinner.height : noMoreText.height
            BusyIndicator {
                id: smallSpinner
                anchors.centerIn: parent
                width: 24
                height: 24
                visible: footer.busy
                running: visible
            }
            Text {
                id: noMoreText
                objectName: "noMoreText"
                anchors.centerIn: parent
                visible: !footer.busy && footer.noMore
                text: qsTr("noMoreData")
                color: AppTheme.bodyColor
                font.pixelSize: AppTheme.bodyMedium
                leftPadding: 10
                rightPadding: 10
                topPadding: 6
                bottomPadding: 6
            }
        }
    }
}
