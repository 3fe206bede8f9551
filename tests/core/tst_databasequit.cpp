#include "core/db/databaseservice.h"
#include "support/testregistry.h"

#include <QCoroTask>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

struct ChildRun
{
    bool finished = false;
    QProcess::ExitStatus status = QProcess::CrashExit;
    int exitCode = -1;
    QString err;
};

// The database service in processes of their own that quit as the program does, all at once.
QList<ChildRun> runChildren(const QList<QStringList> &argLists)
{
    std::vector<std::unique_ptr<QProcess>> processes;
    for (const QStringList &args : argLists) {
        processes.push_back(std::make_unique<QProcess>());
        processes.back()->start(QStringLiteral(DB_QUIT_CHILD_BIN), args);
    }
    QList<ChildRun> runs;
    for (auto &p : processes) {
        ChildRun r;
        r.finished = p->waitForFinished(120000);
        if (!r.finished)
            p->kill(), p->waitForFinished();
        r.status = p->exitStatus();
        r.exitCode = p->exitCode();
        r.err = QString::fromUtf8(p->readAllStandardError());
        runs << r;
    }
    return runs;
}

ChildRun runChild(const QStringList &args)
{
    return runChildren({args}).first();
}

// Opens the database of `dir` (key file, no credential store) and answers `sql`'s first value.
struct Reopened
{
    bool open = false;
    QString error;
    QList<qint64> values;
};
Reopened reopen(const QString &dir, const QStringList &queries)
{
    DatabaseService::Options o;
    o.directory = dir;
    o.useCredentialStore = false;
    DatabaseService service(o);
    Reopened r;
    r.open = QCoro::waitFor([&service]() -> QCoro::Task<bool> {
        try {
            co_await service.init();
        } catch (const std::runtime_error &) {
            co_return false;
        }
        co_return true;
    }());
    r.error = service.error();
    for (const QString &sql : queries) {
        const auto v = QCoro::waitFor(service.database().executor()->run<qint64>([sql](SqliteConnection &c) -> DbResult<qint64> {
            const auto value = c.scalar(sql);
            if (!value)
                return DbResult<qint64>::failure(c.lastError());
            return value->toLongLong();
        }));
        r.values << (v.ok() ? v.value() : -1);
    }
    return r;
}

} // namespace

// Quit while database work is queued: what was issued is stored, and the process ends cleanly.
class DatabaseQuitTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void queuedWritesAreStoredAtQuit_data()
    {
        QTest::addColumn<int>("writes");
        QTest::addColumn<int>("rounds");
        QTest::newRow("1 write, 20 quits") << 1 << 20;
        QTest::newRow("50 writes") << 50 << 1;
        QTest::newRow("2000 writes") << 2000 << 1;
    }

    void queuedWritesAreStoredAtQuit()
    {
        QFETCH(int, writes);
        QFETCH(int, rounds);
        std::vector<std::unique_ptr<QTemporaryDir>> dirs;
        QList<QStringList> children;
        for (int round = 0; round < rounds; ++round) {
            dirs.push_back(std::make_unique<QTemporaryDir>());
            children << QStringList{dirs.back()->path(), u"writes"_s, QString::number(writes)};
        }
        const QList<ChildRun> runs = runChildren(children);
        for (int round = 0; round < rounds; ++round) {
            const ChildRun &run = runs.at(round);
            QVERIFY2(run.finished, "the child did not end");
            QVERIFY2(run.status == QProcess::NormalExit && run.exitCode == 0, qPrintable(run.err));
            const Reopened db = reopen(dirs.at(round)->path(), {u"SELECT count(*) FROM c_video_history"_s});
            QVERIFY2(db.open, qPrintable(db.error));
            QCOMPARE(db.values.at(0), writes);
        }
    }

};

// Quit while the first start converts a large plaintext database.
class DatabaseConversionQuitTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void quitDuringTheFirstConversion()
    {
        QTemporaryDir dir;
        const QString path = QDir(dir.path()).filePath(u"tavolen.db"_s);
        // A version-6 plaintext file of about 30 MB.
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
        QVERIFY(sqlite.waitForFinished(60000));
        QCOMPARE(sqlite.exitCode(), 0);
        QVERIFY(QFileInfo(path).size() > 30 * 1000 * 1000);

        const ChildRun run = runChild({dir.path(), u"convert"_s});
        QVERIFY2(run.finished, "the child did not end");
        QCOMPARE(run.status, QProcess::NormalExit);
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));

        // The next start finishes whatever the first left undone and finds every row.
        const Reopened db = reopen(dir.path(), {u"PRAGMA user_version"_s, u"SELECT count(*) FROM c_video_history"_s,
                                                u"SELECT count(*) FROM c_library"_s});
        QVERIFY2(db.open, qPrintable(db.error));
        QCOMPARE(db.values, (QList<qint64>{8, 30000, 1}));
    }
};

TEST_CLASS(DatabaseQuitTest);
TEST_CLASS(DatabaseConversionQuitTest);
#include "tst_databasequit.moc"
