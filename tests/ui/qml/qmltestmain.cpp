// Runs the QML test cases of the shared components (Qt Quick Test), one file per CTest entry.
#include "ui/apptheme.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QQmlEngineExtensionPlugin>
#include <QtQuickTest/quicktest.h>

Q_IMPORT_QML_PLUGIN(Tavolen_UiPlugin)

using namespace Qt::StringLiterals;

class Setup : public QObject
{
    Q_OBJECT
public Q_SLOTS:
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        engine->addImportPath(u"qrc:/"_s);
        // As the program does before its views load.
        QGuiApplication::setFont(AppTheme::interfaceFont(QGuiApplication::font()));
    }
};

QUICK_TEST_MAIN_WITH_SETUP(ui_qml, Setup)

#include "qmltestmain.moc"
