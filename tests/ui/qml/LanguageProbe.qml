import QtQuick

Item {
    required property QtObject language
    property int count: 12
    readonly property string retryText: retry.text
    readonly property string totalText: total.text

    Text {
        id: retry
        text: qsTr("retry")
    }
    Text {
        id: total
        text: language.formatPlaceholders(qsTr("total_resources"), { n: count })
    }
}
