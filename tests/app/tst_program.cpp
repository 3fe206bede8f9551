#include "support/tempxdg.h"
#include "support/testregistry.h"

#include <QDir>
#include <QFile>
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

    void aSecondCopyIsRefused()
    {
        TempXdg xdg;
        const QString lock = QDir(xdg.path()).filePath(u"runtime/tavolen.lock"_s);
        QProcess first;
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        first.setProcessEnvironment(e);
        first.start(QStringLiteral(TAVOLEN_BIN), {u"--quit-after"_s, u"4000"_s});
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(lock), 10000);

        const Run second = runProgram({u"--quit-after"_s, u"500"_s}, {});
        QVERIFY2(second.finished, "the second copy kept running");
        QCOMPARE(second.status, QProcess::NormalExit);
        QVERIFY(second.exitCode != 0);
        QVERIFY2(second.err.contains(u"already running"_s), qPrintable(second.err));
        QVERIFY2(second.err.contains(lock), qPrintable(second.err));

        // The first copy was not disturbed; once it has ended, the next start runs.
        QVERIFY(first.waitForFinished(20000));
        QCOMPARE(first.exitStatus(), QProcess::NormalExit);
        QCOMPARE(first.exitCode(), 0);
        const Run third = runProgram({u"--quit-after"_s, u"500"_s}, {});
        QCOMPARE(third.exitCode, 0);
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
