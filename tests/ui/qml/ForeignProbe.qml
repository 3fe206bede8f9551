import QtQuick

// A document outside the program's own QML, as Qt's own dialogs are: our tables do not answer it.
Text {
    text: qsTr("Connect")
}
