import QtQuick
import Tavolen.Ui

// The page state view around some content, as a page builds it.
PageStateView {
    width: 400
    height: 500
    Rectangle { objectName: "content"; anchors.fill: parent; color: "green" }
}
