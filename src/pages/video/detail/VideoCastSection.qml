import QtQuick
import Tavolen.Pages

// The cast of the detail page's video.
VideoPersonStrip {
    objectName: "videoCastSection"
    property VideoDetailCtr ctr: null
    title: qsTr("labelCast")
    people: ctr ? ctr.actors : []
}
