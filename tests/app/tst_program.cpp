#include "support/databaseprobe.h"
#include "support/tempxdg.h"
#include "support/testregistry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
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

// A version-6 plaintext database of about 120 MB, as an older version left it: its conversion
// takes seconds, so that a quit a second after the start meets it under way on a fast machine too
// (a third of it took 1.55 s here, a hair past a quit at 1.5 s).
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
                 "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 90000) "
                 "INSERT INTO c_video_history SELECT i, 3, 'Emby', i, 'n', 'c', hex(randomblob(500)), 0, 'S1', "
                 "0, 'E1', i, 1700000000 FROM n;"
                 "PRAGMA user_version = 6;");
    sqlite.closeWriteChannel();
    return sqlite.waitForFinished(60000) && sqlite.exitCode() == 0 && QFileInfo(path).size() > 30 * 1000 * 1000;
}

// Starts the program on the X server with `env` and waits for its first frame; false when it
// ended before (what it wrote is then on its standard error).
bool startToFirstFrame(QProcess &program, QProcessEnvironment env, QByteArray &out)
{
    env.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(TAVOLEN_BIN), {u"--report-first-frame"_s, u"--quit-after"_s, u"20000"_s});
    if (!program.waitForStarted())
        return false;
    (void)QTest::qWaitFor(
        [&] {
            out += program.readAllStandardOutput();
            return out.contains("first-frame") || program.state() != QProcess::Running;
        },
        15000);
    return program.state() == QProcess::Running && out.contains("first-frame");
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
        // A loaded machine (parallel suites) can take several seconds to the first frame.
        const Run r = runProgram({u"--quit-after"_s, u"8000"_s, u"--report-first-frame"_s},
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

    void aPlaybackEngineThatCannotLoadEndsTheProcess_data()
    {
        QTest::addColumn<QString>("library");
        // What the dynamic loader (or the symbol lookup) said about it.
        QTest::addColumn<QString>("loaderSays");
        QTest::newRow("not a shared object") << u"not-a-library"_s << u"file too short"_s;
        QTest::newRow("no such file") << u"missing"_s << u"No such file or directory"_s;
        // A real library that loads but is no libmpv: its entry points are missing.
        QTest::newRow("a library without mpv's entry points")
            << u"/lib/x86_64-linux-gnu/libz.so.1"_s << u"missing symbol mpv_client_api_version"_s;
    }

    // The engine loads while the services start and the window shows; the window may have shown
    // its first frame when the load fails, and the process still ends with the loader's error.
    void aPlaybackEngineThatCannotLoadEndsTheProcess()
    {
        QFETCH(QString, library);
        QFETCH(QString, loaderSays);
        TempXdg xdg;
        QTemporaryFile notALibrary;
        QVERIFY(notALibrary.open());
        notALibrary.write("this is not a shared object\n");
        notALibrary.flush();
        if (library == u"not-a-library"_s)
            library = notALibrary.fileName();
        else if (library == u"missing"_s)
            library = QDir(xdg.path()).filePath(u"no-such-libmpv.so.2"_s);
        else if (!QFile::exists(library))
            QSKIP("no libz on this machine");
        const Run r = runProgram({u"--report-first-frame"_s}, {{u"LIBMPV_LIBRARY_PATH"_s, library}}, 5000);
        QVERIFY2(r.finished, "the process kept running without its playback engine");
        QCOMPARE(r.status, QProcess::NormalExit);
        QVERIFY(r.exitCode != 0);
        QVERIFY2(r.err.contains(u"libmpv"_s), qPrintable(r.err));
        QVERIFY2(r.err.contains(library), qPrintable(r.err));
        QVERIFY2(r.err.contains(loaderSays), qPrintable(r.err));
        QVERIFY2(r.out.count(u"first-frame "_s) <= 1, qPrintable(r.out));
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
        const Run r = runProgram({u"--quit-after"_s, u"1000"_s},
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
        QCOMPARE(next.values, (QList<qint64>{8, 90000, 1}));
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

    // Qt WebEngine (about seventy more libraries for the loader before main()) comes only with the
    // CMS-parse plugin, which the program loads at its first parse from beside its executable.
    void startsWithoutQtWebEngine()
    {
        // The loader lists what it would map, and runs nothing.
        const Run r = runProgram({}, {{u"LD_TRACE_LOADED_OBJECTS"_s, u"1"_s}});
        QVERIFY2(r.out.contains(u"libQt6Quick.so"_s), qPrintable(r.out + r.err));
        QVERIFY2(!r.out.contains(u"libQt6WebEngine"_s), qPrintable(r.out));
        QCOMPARE(QFileInfo(QStringLiteral(CMSPARSE_PLUGIN)).absolutePath(),
                 QFileInfo(QStringLiteral(TAVOLEN_BIN)).absolutePath());
    }

    // The plugin takes our libraries' code from the program, which exports it. Preloaded with
    // every symbol bound at once, the plugin starts only if the program exports all it needs.
    void exportsWhatTheCmsParsePluginNeeds()
    {
        QVERIFY(QFile::exists(QStringLiteral(CMSPARSE_PLUGIN)));
        const Run r = runProgram({u"--help"_s},
                                 {{u"LD_PRELOAD"_s, QStringLiteral(CMSPARSE_PLUGIN)}, {u"LD_BIND_NOW"_s, u"1"_s}});
        QVERIFY2(!r.err.contains(u"undefined symbol"_s), qPrintable(r.err));
        QCOMPARE(r.exitCode, 0);
        QVERIFY(r.out.contains(u"--quit-after"_s));
    }
};

// The program's window on a real X server, sized from what an earlier run stored, and its
// first frame reported once.
class ProgramWindowTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void storedSizesOpenOnScreen_data()
    {
        QTest::addColumn<QSizeF>("stored");
        QTest::newRow("99999 x 99999") << QSizeF(99999, 99999);
        QTest::newRow("2560 x 1440, which centring puts at -640,-360 here") << QSizeF(2560, 1440);
        QTest::newRow("10 x 10") << QSizeF(10, 10);
        QTest::newRow("nothing stored") << QSizeF(0, 0);
    }

    void storedSizesOpenOnScreen()
    {
        QFETCH(QSizeF, stored);
        TempXdg xdg;
        {
            QDir().mkpath(xdg.configHome() + u"/tavolen"_s);
            QSettings ini(xdg.configHome() + u"/tavolen/tavolen.ini"_s, QSettings::IniFormat);
            ini.setValue(u"window_width"_s, stored.width());
            ini.setValue(u"window_height"_s, stored.height());
        }
        QProcess program;
        QByteArray out;
        QVERIFY2(startToFirstFrame(program, QProcessEnvironment::systemEnvironment(), out),
                 program.readAllStandardError().constData());

        // Where the X server has the window, as any other client sees it.
        QProcess info;
        info.start(u"xwininfo"_s, {u"-name"_s, u"Tavolen"_s});
        QVERIFY(info.waitForFinished(5000));
        const QString text = QString::fromUtf8(info.readAllStandardOutput());
        // On OpenGL the render thread swaps again before the report of its first swap reaches the
        // UI thread; that report must not be printed twice. It would have come by now.
        out += program.readAllStandardOutput();
        program.kill();
        program.waitForFinished();
        const auto value = [&text](const QString &label) {
            const QRegularExpression re(label + u":\\s+(-?\\d+)"_s);
            const auto m = re.match(text);
            return m.hasMatch() ? m.captured(1).toInt() : -99999;
        };
        const QRect window(value(u"Absolute upper-left X"_s), value(u"Absolute upper-left Y"_s), value(u"Width"_s),
                           value(u"Height"_s));
        const QRect screen(0, 0, 1280, 720); // the Xvfb screen of this test
        QVERIFY2(screen.contains(window), qPrintable(text));
        QVERIFY2(window.width() >= 480 && window.height() >= 360, qPrintable(text));
        QCOMPARE(out.count("first-frame "), 1);
    }

    // OpenGL where the X server offers it, the software scene graph where the program can make
    // no OpenGL context: either way the first frame comes.
    void drawsWithWhatTheServerOffers_data()
    {
        QTest::addColumn<QString>("glIntegration");
        QTest::addColumn<QString>("chosen");
        QTest::newRow("GLX") << QString() << u"graphics api opengl"_s;
        QTest::newRow("no OpenGL on the X connection") << u"none"_s << u"graphics api software"_s;
    }

    void drawsWithWhatTheServerOffers()
    {
        QFETCH(QString, glIntegration);
        QFETCH(QString, chosen);
        TempXdg xdg;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"TAVOLEN_STARTUP_TRACE"_s, u"1"_s);
        if (glIntegration.isEmpty())
            env.remove(u"QT_XCB_GL_INTEGRATION"_s);
        else
            env.insert(u"QT_XCB_GL_INTEGRATION"_s, glIntegration);
        QProcess program;
        QByteArray out;
        const bool framed = startToFirstFrame(program, env, out);
        program.kill();
        program.waitForFinished();
        const QByteArray err = program.readAllStandardError();
        QVERIFY2(framed, err.constData());
        QVERIFY2(err.contains(chosen.toUtf8()), err.constData());
    }
};

TEST_CLASS(ProgramTest);
TEST_CLASS_XVFB(ProgramWindowTest);
#include "tst_program.moc"
