import QtQuick
import QtQuick.Window
import Tavolen.Ui
import "Icons.js" as Icons

// One toast: slides in from below, stays `lifetime` ms (3 s) from its creation (the slide
// included), slides back out and is removed 600 ms later. Its close button ends it at once.
Item {
    id: toast
    objectName: "toast"
    property string message
    property int lifetime: 3000
    property bool leaving: false
    // 0: hidden below its place, 1: in place.
    property real progress: 0
    // Shown once it has its size; showing it is what screen readers announce.
    property bool started: false

    // Its place: bottom centre, 30 above the edge; but the control with keyboard focus stays
    // uncovered (a form's "确认" after a failed save): the toast then rests just above it, or at the
    // top when there is no room above. A focused view of half the window or more is not avoided.
    readonly property real bottomY: parent ? parent.height - 30 - height : 0
    readonly property real restY: {
        const f = Window.activeFocusItem
        if (!parent || !f || !f.visible || f.height * 2 >= parent.height)
            return bottomY
        const r = f.mapToItem(parent, 0, 0, f.width, f.height)
        const left = (parent.width - width) / 2
        const apart = r.x >= left + width || r.x + r.width <= left
                      || r.y >= bottomY + height + 10 || r.y + r.height <= bottomY - 10
        if (apart)
            return bottomY
        const above = r.y - 10 - height
        return above >= 30 ? above : 30
    }
    width: Math.min(box.implicitWidth, parent ? parent.width - 60 : box.implicitWidth)
    height: box.implicitHeight
    visible: started
    Accessible.role: Accessible.AlertMessage
    Accessible.name: message
    x: parent ? (parent.width - width) / 2 : 0
    y: restY + (1 - progress) * 2 * height

    function dismiss() {
        if (leaving)
            return
        leaving = true
        life.stop()
        slideIn.stop()
        slideOut.from = progress
        slideOut.start()
        removal.start()
    }

    NumberAnimation {
        id: slideIn
        target: toast
        property: "progress"
        to: 1
        duration: 600
        easing.type: Easing.Bezier
        easing.bezierCurve: [0.25, 0.1, 0.25, 1, 1, 1]
    }
    NumberAnimation {
        id: slideOut
        target: toast
        property: "progress"
        to: 0
        duration: 600
        easing.type: Easing.Bezier
        easing.bezierCurve: [0.25, 0.1, 0.25, 1, 1, 1]
    }
    Timer {
        id: life
        interval: toast.lifetime
        running: true
        onTriggered: toast.dismiss()
    }
    Timer {
        id: removal
        interval: 600
        onTriggered: toast.destroy()
    }
    // The slide starts once the toast has its size.
    Component.onCompleted: Qt.callLater(() => {
        if (toast.leaving)
            return
        toast.started = true
        slideIn.start()
        Announcer.announce(toast)
    })

    // A soft grey shadow.
    Repeater {
        model: 3
        Rectangle {
            x: -index - 1
            y: -index + 1
            width: box.width + 2 * (index + 1)
            height: box.height + 2 * (index + 1)
            radius: 20 + index + 1
            color: Qt.rgba(0, 0, 0, 0.10 - index * 0.03)
        }
    }

    Rectangle {
        id: box
        anchors.fill: parent
        radius: 20
        color: AppTheme.dialogBackground
        implicitWidth: row.implicitWidth
        implicitHeight: row.implicitHeight

        Row {
            id: row
            anchors.fill: parent
            Item {
                width: 40
                height: 40
                anchors.verticalCenter: parent.verticalCenter
                PathIcon {
                    anchors.centerIn: parent
                    width: 20
                    height: 20
                    path: Icons.tips
                    color: AppTheme.primary
                }
            }
            Text {
                id: label
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, (toast.parent ? toast.parent.width - 60 : 600) - 95)
                text: toast.message
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: AppTheme.bodyColor
                font.pixelSize: AppTheme.bodyMedium
            }
            FocusButton {
                objectName: "toastClose"
                anchors.verticalCenter: parent.verticalCenter
                activeFocusOnTab: false
                accessibleName: qsTr("close")
                radius: 12
                tapAction: toast.dismiss
                RoundedBox {
                    padding: 10
                    PathIcon { width: 15; height: 15; path: Icons.close; color: "grey" }
                }
            }
        }
    }
}
