import QtQuick

// A library type's icon at 26 x 26; an empty space of that size for a type without one.
Item {
    id: holder
    property string source
    property real size: 26
    implicitWidth: size
    implicitHeight: size
    Image {
        anchors.fill: parent
        visible: holder.source !== ""
        source: holder.source
        sourceSize.width: holder.size * 2
        sourceSize.height: holder.size * 2
        fillMode: Image.PreserveAspectFit
        asynchronous: false
    }
}
