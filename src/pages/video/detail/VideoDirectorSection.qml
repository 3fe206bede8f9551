import QtQuick
import Tavolen.Pages

// The directors of the detail page's video.
VideoPersonStrip {
    objectName: "videoDirectorSection"
    property VideoDetailCtr ctr: null
    title: qsTr("labelDirector")
    people: ctr ? ctr.directors : []
}
