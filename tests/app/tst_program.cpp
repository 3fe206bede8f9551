#include "support/databaseprobe.h"
#include "support/tempxdg.h"
#include "support/testregistry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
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
    for (auto it = env.begin(); it != env.end(); ++it) {
        if (it.value().isNull())
            e.remove(it.key()); // a null value: the variable is unset
        else
            e.insert(it.key(), it.value());
    }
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

// A version-6 plaintext database of about 30 MB, as an older version left it.
bool makeLargeVersion6File(const QString &path)
{
    QProcess sqlite;
    sqlite.start(u"sqlite3"_s, {u"-batch"_s, path});
    sqlite.write("CREATE TABLE c_library (id INTEGER PRIMARY KEY, name TEXT NOT NULL, url TEXT NOT NULL, "
                 "type INTEGER NOT NULL, account TEXT, password TEXT, header TEXT, extend TEXT, "
                 "is_main INTEGER NOT NULL, is_search INTEGER NOT NULL, is_adult INTEGER NOT NULL, "
                 "user_agent TEXT, sort_index INTEGER);"
                 "INSERT INTO c_library VALUES (3,'Emby','http://e',3,'u','p','{}','{}',1,1,0,'UA',9);"
                 "CREATE TABLE c_video_history (id INTEGER PRIMARY KEY, library_id INTEGER NOT NULL, "
                 "library_name TEXT NOT NULL, video_id INTEGER NOT NULL, name TEXT NOT NULL, cover TEXT NOT NULL, "
                 "overview TEXT NOT NULL, group_index INTEGER NOT NULL, group_name TEXT NOT NULL, "
                 "play_index INTEGER NOT NULL, index_name TEXT NOT NULL, position INTEGER NOT NULL, "
                 "update_date INTEGER NOT NULL, "
                 "FOREIGN KEY(library_id) REFERENCES c_library(id) ON DELETE CASCADE);"
                 "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 30000) "
                 "INSERT INTO c_video_history SELECT i, 3, 'Emby', i, 'n', 'c', hex(randomblob(500)), 0, 'S1', "
                 "0, 'E1', i, 1700000000 FROM n;"
                 "PRAGMA user_version = 6;");
    sqlite.closeWriteChannel();
    return sqlite.waitForFinished(60000) && sqlite.exitCode() == 0 && QFileInfo(path).size() > 30 * 1000 * 1000;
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

    void quitDuringTheFirstConversion()
    {
        TempXdg xdg;
        const QString dataDir = QDir(xdg.dataHome()).filePath(u"tavolen"_s);
        QVERIFY(QDir().mkpath(dataDir));
        QVERIFY(makeLargeVersion6File(QDir(dataDir).filePath(u"tavolen.db"_s)));
        // No session bus: the key goes to the key file, where the next start below finds it.
        const Run r = runProgram({u"--quit-after"_s, u"1500"_s},
                                 {{u"TAVOLEN_LOG_LEVEL"_s, u"debug"_s}, {u"DBUS_SESSION_BUS_ADDRESS"_s, QString()}},
                                 120000);
        QVERIFY2(r.finished, "the program did not end");
        // The quit came while the open was still converting and upgrading.
        QVERIFY2(r.err.contains(u"dbPath=> "_s), qPrintable(r.err.right(2000)));
        QVERIFY2(!r.err.contains(u"sqlite数据库地址"_s), "the open ended before the quit");
        QCOMPARE(r.status, QProcess::NormalExit);
        QCOMPARE(r.exitCode, 0);

        const DatabaseProbe next = DatabaseProbe::run(dataDir, {u"PRAGMA user_version"_s,
                                                                u"SELECT count(*) FROM c_video_history"_s,
                                                                u"SELECT count(*) FROM c_library"_s});
        QVERIFY2(next.open, qPrintable(next.error));
        QCOMPARE(next.values, (QList<qint64>{8, 30000, 1}));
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
