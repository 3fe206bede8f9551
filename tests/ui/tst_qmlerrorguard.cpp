/*
 * Tests a guard that turns QML runtime errors into test failures. A guard that works makes its
 * test fail, so the faulty cases live in QmlErrorGuardChild, and QmlErrorGuardTest starts this
 * same program again for one child function at a time, then judges it by exit code and output. An
 * environment variable tells the child that it was started this way. The message matching itself
 * is checked directly, without a process.
 */
#include "support/qmlerrorguard.h"
#include "support/testregistry.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Set by verdicts() and read in the child's initTestCase(), where being non-empty is all that
// counts.
const char *const kChildVariable = "TAVOLEN_QML_ERROR_CHILD";
// A binding that reads a property off null.
const char *const kReadsOffNull = "QtObject { property QtObject other: null; property int n: other.count }";

// Makes an object of the QML document `source`, written to a file of its own first.
std::unique_ptr<QObject> makeObject(QQmlEngine &engine, const QTemporaryDir &dir, const QByteArray &source)
{
    // The name is the same for each call. A child process runs one function, so its engine meets
    // one document under this name.
    const QString path = dir.filePath(u"Probe.qml"_s);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write("import QtQml\n" + source) < 0)
        return nullptr;
    // Closing flushes the text to disk before the component reads it.
    file.close();
    // A local file loads at once, so create() can follow directly. The caller owns the object and
    // must drop it before the engine goes.
    QQmlComponent component(&engine, QUrl::fromLocalFile(path));
    return std::unique_ptr<QObject>(component.create());
}

} // namespace

// Faults that the guard must turn into failures, run by QmlErrorGuardTest in a child process.
class QmlErrorGuardChild : public QObject
{
    Q_OBJECT
public:
    // Runs when the test functions are over, so the message arrives when no function is left to
    // blame. The flag keeps it out of the other child runs.
    ~QmlErrorGuardChild() override
    {
        if (m_errorAtTeardown)
            qWarning("qrc:/Tavolen/Ui/Gone.qml:12: TypeError: Cannot read property 'title' of null");
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A skip in initTestCase() skips the whole class, so a plain run does not report these
        // deliberate faults.
        if (qEnvironmentVariableIsEmpty(kChildVariable))
            QSKIP("run by QmlErrorGuardTest in a process of its own");
        QVERIFY(m_dir.isValid());
    }

    void bindingReadsOffNull()
    {
        // The check on the object passes here and in the next two functions; the failure has to
        // come from the guard.
        auto object = makeObject(m_engine, m_dir, kReadsOffNull);
        QVERIFY(object);
    }

    void handlerCallsANonFunction()
    {
        // `open` holds 1, so calling it throws inside Component.onCompleted, which runs during
        // create().
        auto object = makeObject(m_engine, m_dir, "QtObject { property var open: 1; Component.onCompleted: open() }");
        QVERIFY(object);
    }

    void writeToAReadOnlyProperty()
    {
        auto object = makeObject(m_engine, m_dir,
                                 "QtObject { id: root; readonly property int tabIndex: 1\n"
                                 "    Component.onCompleted: root.tabIndex = 2 }");
        QVERIFY(object);
    }

    void errorOnAnotherThread()
    {
        // Prints text shaped like a QML error, since what counts here is the thread it comes from.
        // wait() blocks the main thread without running its event loop; the polling afterwards
        // runs it.
        std::unique_ptr<QThread> thread(QThread::create([] {
            qWarning("qrc:/Tavolen/Ui/Worker.qml:3: ReferenceError: model is not defined");
        }));
        thread->start();
        QVERIFY(thread->wait());
        // The main thread turns it into the failure.
        QTRY_VERIFY(QTest::currentTestFailed());
    }

    void expectedErrorPasses()
    {
        // Has to exist before the object is made, because the error comes during creation. The
        // binding is evaluated once, hence a count of 1.
        const ExpectQmlError expected(u"Cannot read property 'count' of null"_s);
        auto object = makeObject(m_engine, m_dir, kReadsOffNull);
        QVERIFY(object);
        QCOMPARE(expected.count(), 1);
    }

    void consoleLinesPass()
    {
        // The logged text contains "TypeError:", so a guard that went by the words alone would
        // fail this function.
        auto object = makeObject(m_engine, m_dir,
                                 "QtObject { Component.onCompleted: { console.log('TypeError: printed, not thrown');\n"
                                 "    console.warn('the list is empty') } }");
        QVERIFY(object);
    }

    // Only sets the flag: the function passes, and the destructor prints the error later.
    void errorAtTeardown() { m_errorAtTeardown = true; }

private:
    // Members are destroyed in reverse order, so the engine goes before the directory that holds
    // its file.
    QTemporaryDir m_dir;
    QQmlEngine m_engine;
    bool m_errorAtTeardown = false;
};

// A QML runtime error fails the test that caused it, wherever it happens, unless the test says
// it expects it.
class QmlErrorGuardTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void recognisesRuntimeErrors_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("error");
        QTest::newRow("type error") << u"qrc:/a/RoundedBox.qml:30: TypeError: Value is undefined"_s << true;
        QTest::newRow("reference error") << u"file:///a/B.qml:3: ReferenceError: AppTheme is not defined"_s << true;
        QTest::newRow("not a function") << u"B.qml:9: Property 'playEpisode' of object X is not a function"_s << true;
        QTest::newRow("read-only write") << u"Cannot assign to read-only property \"tabIndex\""_s << true;
        QTest::newRow("read off null") << u"Cannot read property 'loadingDialog' of null"_s << true;
        QTest::newRow("read off undefined") << u"Cannot read property 'x' of undefined"_s << true;
        // Same wording as the rows above, but only null and undefined count as what was read from.
        QTest::newRow("read off an object") << u"Cannot read property 'x' of [object Object]"_s << false;
        QTest::newRow("undefined in a log text") << u"the server answered undefined for 'cover'"_s << false;
        QTest::newRow("binding loop") << u"B.qml:4:5: QML Item: Binding loop detected for property \"width\""_s
                                      << false;
    }

    void recognisesRuntimeErrors()
    {
        QFETCH(QString, message);
        QFETCH(bool, error);
        QCOMPARE(QmlErrorGuard::isQmlError(message), error);
    }

    void verdicts_data()
    {
        // Each row names a child function, says whether the process must exit with an error, and
        // gives a text its output must contain.
        QTest::addColumn<QString>("function");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QString>("output");
        QTest::newRow("binding reads off null") << u"bindingReadsOffNull"_s << true << u"QML runtime error: file://"_s;
        QTest::newRow("handler calls a non-function")
            << u"handlerCallsANonFunction"_s << true << u"is not a function"_s;
        QTest::newRow("write to a read-only property")
            << u"writeToAReadOnlyProperty"_s << true << u"Cannot assign to read-only property \"tabIndex\""_s;
        QTest::newRow("another thread") << u"errorOnAnotherThread"_s << true
                                        << u"QML runtime error: qrc:/Tavolen/Ui/Worker.qml:3: ReferenceError"_s;
        // An expected error is still printed; it just does not fail the function.
        QTest::newRow("expected") << u"expectedErrorPasses"_s << false << u"of null"_s;
        QTest::newRow("console lines") << u"consoleLinesPass"_s << false << u"the list is empty"_s;
        QTest::newRow("teardown") << u"errorAtTeardown"_s << true
                                  << u"QmlErrorGuardChild QML runtime error outside a test function: "
                                     "qrc:/Tavolen/Ui/Gone.qml:12"_s;
    }

    void verdicts()
    {
        QFETCH(QString, function);
        QFETCH(bool, fails);
        QFETCH(QString, output);
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kChildVariable), u"1"_s);
        // Lets the child run without a display.
        environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        child.setProcessEnvironment(environment);
        // Puts both output channels into one stream, so readAll() returns warnings and verdicts
        // together.
        child.setProcessChannelMode(QProcess::MergedChannels);
        // The first argument picks the registered class, the second the function to run.
        child.start(QCoreApplication::applicationFilePath(), {u"QmlErrorGuardChild"_s, function});
        // Waits up to two minutes, and also gives false if the process could not start.
        QVERIFY(child.waitForFinished(120000));
        const QString said = QString::fromUtf8(child.readAll());
        // An exit code means something only after a normal exit, so a crash must not pass for the
        // expected failure.
        QVERIFY2(child.exitStatus() == QProcess::NormalExit, qPrintable(said));
        QVERIFY2((child.exitCode() != 0) == fails, qPrintable(said));
        QVERIFY2(said.contains(output), qPrintable(said));
        // The function itself fails, unless the error came after it.
        const QString verdict = fails && function != u"errorAtTeardown"_s ? u"FAIL!  : "_s : u"PASS   : "_s;
        // For errorAtTeardown the function shows PASS although the process exits with an error;
        // the other failing rows must show FAIL for the function itself.
        QVERIFY2(said.contains(verdict + u"QmlErrorGuardChild::"_s + function + u"()"_s), qPrintable(said));
    }
};

// The name registered for the child below must stay the one that verdicts() passes as first
// argument.
TEST_CLASS(QmlErrorGuardTest);
// No CTest entry of its own: QmlErrorGuardTest runs it.
static const bool QmlErrorGuardChild_registered = registerTestClass("QmlErrorGuardChild", [] {
    return std::make_unique<QmlErrorGuardChild>();
});

#include "tst_qmlerrorguard.moc"
