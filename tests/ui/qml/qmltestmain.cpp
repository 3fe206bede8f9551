// Runs the QML test cases of the shared components (Qt Quick Test), one file per CTest entry.
#include "support/qmlerrorguard.h"
#include "ui/theme/apptheme.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QQmlError>
#include <QQmlEngineExtensionPlugin>
#include <QStringList>
#include <QtQuickTest/quicktest.h>

#include <cstdio>

Q_IMPORT_QML_PLUGIN(Tavolen_UiPlugin)

using namespace Qt::StringLiterals;

// The console lines the components print, for cases that check them (TestConsole in QML).
class TestConsole : public QObject
{
    Q_OBJECT
public:
    static TestConsole &instance()
    {
        static TestConsole console;
        return console;
    }
    Q_INVOKABLE bool contains(const QString &line) const { return m_lines.contains(line); }
    Q_INVOKABLE int count(const QString &line) const { return int(m_lines.count(line)); }
    // Forgets the lines so far and listens again (the test library installs its own handler
    // when a run starts).
    Q_INVOKABLE void clear()
    {
        m_lines.clear();
        const QtMessageHandler previous = qInstallMessageHandler(&TestConsole::keep);
        if (previous != &TestConsole::keep)
            m_previous = previous;
    }

private:
    static void keep(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        TestConsole &console = instance();
        console.m_lines.append(message);
        if (console.m_previous)
            console.m_previous(type, context, message);
    }

    QStringList m_lines;
    QtMessageHandler m_previous = nullptr;
};

class Setup : public QObject
{
    Q_OBJECT
public Q_SLOTS:
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        engine->addImportPath(u"qrc:/"_s);
        // As the program does before its views load.
        QGuiApplication::setFont(AppTheme::interfaceFont(QGuiApplication::font()));
        qmlRegisterSingletonInstance("Tavolen.Tests", 1, 0, "TestConsole", &TestConsole::instance());
        // A runtime error in the components fails the case that caused it. Qt Quick Test installs
        // its message handler only when the first case starts, so the engine's own report is used.
        connect(engine, &QQmlEngine::warnings, this, [](const QList<QQmlError> &errors) {
            for (const QQmlError &error : errors)
                QmlErrorGuard::check(error.toString(), qPrintable(error.url().toString()), error.line());
        });
    }
};

int main(int argc, char **argv)
{
    QTEST_SET_MAIN_SOURCE_PATH
    Setup setup;
    int failed = quick_test_main_with_setup(argc, argv, "ui_qml", QUICK_TEST_SOURCE_DIR, &setup);
    // Errors while no case ran: the file's load, its teardown.
    for (const QString &error : QmlErrorGuard::takeUnreported()) {
        std::fprintf(stderr, "FAIL!  : QML runtime error outside a test function: %s\n", qPrintable(error));
        ++failed;
    }
    return failed;
}

#include "qmltestmain.moc"
