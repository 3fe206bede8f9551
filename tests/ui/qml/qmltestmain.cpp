// Runs the QML test cases of the shared components (Qt Quick Test), one file per CTest entry.
#include <QQmlEngine>
#include <QQmlEngineExtensionPlugin>
#include <QtQuickTest/quicktest.h>

Q_IMPORT_QML_PLUGIN(Tavolen_UiPlugin)

using namespace Qt::StringLiterals;

class Setup : public QObject
{
    Q_OBJECT
public Q_SLOTS:
    void qmlEngineAvailable(QQmlEngine *engine) { engine->addImportPath(u"qrc:/"_s); }
};

QUICK_TEST_MAIN_WITH_SETUP(ui_qml, Setup)

#include "qmltestmain.moc"
