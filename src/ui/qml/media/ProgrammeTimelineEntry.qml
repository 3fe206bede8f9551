import QtQuick

// One entry of a ProgrammeTimeline: the views left of the dot (leading), beside it (header) and
// under the header (content), and the colour of the dot and of the line leaving it.
QtObject {
    property Component leading: null
    property Component header: null
    property Component content: null
    property color color: "#9E9E9E"
}
