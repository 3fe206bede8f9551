import QtQuick
import Tavolen.Ui

// Random picks of the library (placeholder until the carousel is in).
Item {
    id: banner
    objectName: "randomPicksBanner"
    property var ctr: null
    readonly property var picks: ctr ? ctr.randomPicks : []
    visible: picks.length > 0
    height: 0
}
