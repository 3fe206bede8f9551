#include "support/tempxdg.h"
#include "support/testregistry.h"

#include <QProcess>
#include <QTemporaryFile>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

struct Run
{
    int exitCode = -1;
    bool finished = false;
    QProcess::ExitStatus status = QProcess::CrashExit;
    QString out;
    QString err;
};

Run runProgram(const QStringList &args, const QMap<QString, QString> &env, int timeoutMs = 20000)
{
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    e.remove(u"TAVOLEN_LOG_LEVEL"_s);
    for (auto it = env.begin(); it != env.end(); ++it)
        e.insert(it.key(), it.value());
    p.setProcessEnvironment(e);
    p.start(QStringLiteral(TAVOLEN_BIN), args);
    Run r;
    r.finished = p.waitForFinished(timeoutMs);
    if (!r.finished)
        p.kill(), p.waitForFinished();
    r.exitCode = p.exitCode();
    r.status = p.exitStatus();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

} // namespace

// The program as a user or a script starts it.
class ProgramTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void startsDetectsNoTvAndQuitsCleanly()
    {
        TempXdg xdg;
        const Run r = runProgram({u"--quit-after"_s, u"1500"_s, u"--report-first-frame"_s},
                                 {{u"TAVOLEN_LOG_LEVEL"_s, u"debug"_s}});
        QVERIFY2(r.finished, qPrintable(r.err));
        QCOMPARE(r.status, QProcess::NormalExit);
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.err.contains(u"TV检测=> false"_s), qPrintable(r.err));
        QVERIFY(!r.err.contains(u"TV检测失败: "_s));
        QVERIFY2(r.out.contains(u"first-frame "_s), qPrintable(r.out));
    }

    void silentWithoutALogLevel()
    {
        TempXdg xdg;
        const Run r = runProgram({u"--quit-after"_s, u"500"_s}, {});
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(!r.err.contains(u"TV检测"_s), qPrintable(r.err));
    }

    void aBrokenMpvLibraryEndsTheProcess()
    {
        TempXdg xdg;
        QTemporaryFile notALibrary;
        QVERIFY(notALibrary.open());
        notALibrary.write("this is not a shared object\n");
        notALibrary.flush();
        const Run r = runProgram({}, {{u"LIBMPV_LIBRARY_PATH"_s, notALibrary.fileName()}}, 5000);
        QVERIFY2(r.finished, "the process kept running without its playback engine");
        QVERIFY(r.exitCode != 0);
        QVERIFY2(r.err.contains(u"libmpv"_s), qPrintable(r.err));
        QVERIFY(r.err.contains(notALibrary.fileName()));
    }

    // A root view that cannot load leaves no window: the program says why and ends.
    void aRootViewThatFailsToLoadEndsTheProcess()
    {
        TempXdg xdg;
        const Run r = runProgram({}, {{u"QT_QUICK_CONTROLS_STYLE"_s, u"Bogus"_s}}, 5000);
        QVERIFY2(r.finished, "the process kept running without a root view");
        QCOMPARE(r.status, QProcess::NormalExit);
        QVERIFY(r.exitCode != 0);
        QVERIFY2(r.err.contains(u"Bogus"_s), qPrintable(r.err));
    }

    void helpListsTheOptions()
    {
        const Run r = runProgram({u"--help"_s}, {});
        QCOMPARE(r.exitCode, 0);
        QVERIFY(r.out.contains(u"--quit-after"_s));
        QVERIFY(r.out.contains(u"--report-first-frame"_s));
    }
};

TEST_CLASS(ProgramTest);
#include "tst_program.moc"
