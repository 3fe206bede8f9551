import QtQuick
import QtQuick.Controls
import Tavolen.Ui

// A route whose page is not built yet: the shared title bar and an empty body.
AppPage {
    id: page
    objectName: "placeholderPage"
    title: titleKey !== "" ? qsTr(titleKey) : routeName
    header: AppTitleBar {
        title: page.title
        showBack: page.StackView.index > 0
    }
}
