/*
 * Exercises the SQLite storage from a bare connection up to the whole service: schema creation,
 * upgrades of older plain files, queries, statement reuse and where the encryption key is kept.
 * Database calls are coroutines, and the tests block on them through a small helper that keeps the
 * event loop running. Older files are made with the external sqlite3 program, opened with a key,
 * then inspected both through the database object and as raw bytes. The key tests run the service
 * twice on one directory, with a credential store on the session bus or with the bus address
 * removed, to see whether the second start finds the same key.
 */
#include "core/db/appdatabase.h"
#include "core/db/databasekeystore.h"
#include "core/db/databaseservice.h"
#include "core/db/videohistoryrepository.h"
#include "support/logcapture.h"
#include "support/testregistry.h"

#include <QCoroSignal>
#include <QCoroTask>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>
#include <QUuid>

#include <qt6keychain/keychain.h>

using namespace Qt::StringLiterals;

namespace {

// Keys are 32 bytes written as 64 hex digits. The two differ in every byte, so a file made with
// one stands for a wrong key when opened with the other.
const QByteArray kKey = QByteArray(32, '\x5a').toHex();
const QByteArray kOtherKey = QByteArray(32, '\x17').toHex();

// Runs SQL through the sqlite3 command-line program (the stock, unencrypted SQLite).
struct CliResult
{
    int exitCode = -1;
    QString out;
};
// The SQL goes in through standard input. Closing the write channel gives the program its end of
// input; without that it would keep waiting for more and the 30 second limit would run out.
// Standard error is appended to the output, so callers can match error texts as well as results.
CliResult sqliteCli(const QString &path, const QString &sql)
{
    QProcess p;
    p.start(u"sqlite3"_s, {u"-batch"_s, path});
    p.write(sql.toUtf8());
    p.closeWriteChannel();
    p.waitForFinished(30000);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError()).trimmed()};
}

// A file that cannot be opened gives an empty array, the same as an empty file.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Blocks the caller but spins an event loop meanwhile, so timers set before the call still fire.
// The task is taken by value, so a named one has to be moved in.
template<typename T>
T await(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}

// Runs on the database's own executor, so it sees the connection the way the program configured
// it. A failed query comes back as text starting with "error: ", which toString() shows and
// toInt() reads as 0.
QVariant scalar(AppDatabase &db, const QString &sql)
{
    const auto r = await(db.executor()->run<QVariant>([sql](SqliteConnection &c) -> DbResult<QVariant> {
        const auto v = c.scalar(sql);
        if (!v)
            return DbResult<QVariant>::failure(c.lastError());
        return *v;
    }));
    return r.ok() ? r.value() : QVariant(u"error: "_s + r.error());
}

// Leaves id and sortIndex unset; the insert assigns the id and uses it as the sort index too. The
// account defaults to a null string.
LibraryRow library(const QString &name, const QString &url, const QString &account = {})
{
    LibraryRow r;
    r.name = name;
    r.url = url;
    r.type = 3;
    r.account = account;
    r.password = u"secret"_s;
    r.header = u"{}"_s;
    r.extend = u"{\"token\":\"t\"}"_s;
    return r;
}

// Leaves id unset, so the row goes in as a new one. The library id must exist, because foreign
// keys are enforced, and updateDate is the caller's choice because the history pages are ordered
// by it.
VideoHistoryRow history(qint64 libraryId, const QString &videoId, qint64 updateDate)
{
    VideoHistoryRow h;
    h.libraryId = libraryId;
    h.libraryName = u"lib"_s;
    h.videoId = videoId;
    h.name = u"Episode "_s + videoId;
    h.cover = u"http://img/"_s + videoId;
    h.overview = u"…"_s;
    h.groupName = u"S1"_s;
    h.indexName = u"E1"_s;
    h.position = 42;
    h.duration = 1200;
    h.updateDate = updateDate;
    return h;
}

// The sort indexes 9 and 2 differ from the ids 3 and 7, so a test can tell a kept sort index from
// one reset to the id. The second row has NULL in its optional columns, to show that NULL survives
// an upgrade.
const QString kLibraryV5 = u"CREATE TABLE c_library (id INTEGER PRIMARY KEY, name TEXT NOT NULL, url TEXT NOT NULL, "
                           "type INTEGER NOT NULL, account TEXT, password TEXT, header TEXT, extend TEXT, "
                           "is_main INTEGER NOT NULL, is_search INTEGER NOT NULL, is_adult INTEGER NOT NULL, "
                           "user_agent TEXT, sort_index INTEGER);"
                           "INSERT INTO c_library VALUES (3,'Emby','http://e',3,'u','p','{}','{\"t\":1}',1,1,0,'UA',9),"
                           "(7,'Dav','http://d',5,NULL,NULL,NULL,NULL,0,1,1,NULL,2);"_s;

// Two rows without a duration column, one for each library above. The video ids are written as
// bare numbers: an INTEGER column stores 123 as an integer, while a TEXT column turns it into the
// text '123'.
QString historyTable(const QString &videoIdType)
{
    return u"CREATE TABLE c_video_history (id INTEGER PRIMARY KEY, library_id INTEGER NOT NULL, "
           "library_name TEXT NOT NULL, video_id "_s
           + videoIdType
           + u" NOT NULL, name TEXT NOT NULL, cover TEXT NOT NULL, overview TEXT NOT NULL, "
             "group_index INTEGER NOT NULL, group_name TEXT NOT NULL, play_index INTEGER NOT NULL, "
             "index_name TEXT NOT NULL, position INTEGER NOT NULL, update_date INTEGER NOT NULL, "
             "FOREIGN KEY(library_id) REFERENCES c_library(id) ON DELETE CASCADE);"
             "INSERT INTO c_video_history VALUES (1,3,'Emby',123,'A','c','o',0,'S1',2,'E3',61,1700000000),"
             "(2,7,'Dav',456,'B','c','o',1,'S2',0,'E1',5,1700000100);"_s;
}

} // namespace

// The encrypted database: schema, migrations, queries, and what happens to files it cannot read.
class DatabaseTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void freshFileIsEncryptedAtVersion8()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"tavolen.db"_s);
        LogCapture log;
        {
            // The block ends the database before the file is read below. In WAL mode recent pages
            // can sit in the side file until the last connection closes.
            AppDatabase db;
            const auto opened = await(db.open(path, kKey));
            QVERIFY2(opened.ok(), qPrintable(opened.error()));
            QCOMPARE(scalar(db, u"PRAGMA user_version"_s).toInt(), 8);
            QCOMPARE(scalar(db, u"PRAGMA journal_mode"_s).toString(), u"wal"_s);
            QCOMPARE(scalar(db, u"PRAGMA synchronous"_s).toInt(), 2); // FULL
            // SQLite keeps this setting per connection and normally starts with it off, so opening
            // has to switch it on; the cascading deletes depend on it.
            QCOMPARE(scalar(db, u"PRAGMA foreign_keys"_s).toInt(), 1);
            QCOMPARE(scalar(db, u"SELECT count(*) FROM sqlite_master WHERE name IN ('c_library','c_video_history')"_s)
                         .toInt(),
                     2);
            QVERIFY(await(db.libraryDao().insertLibrary(library(u"Emby"_s, u"http://e"_s))).ok());
            QCOMPARE(log.count(u"数据库执行建表 8"_s), 1);
        }
        // A plain SQLite file begins with this readable header, so its absence shows that even the
        // first page is encrypted.
        QVERIFY(!fileBytes(path).startsWith("SQLite format 3"));
        const CliResult cli = sqliteCli(path, u"SELECT count(*) FROM c_library;"_s);
        QVERIFY(cli.exitCode != 0);
        QVERIFY2(cli.out.contains(u"not a database"_s), qPrintable(cli.out));

        // A second start runs neither the create nor an upgrade, and sees the row.
        log.clear();
        AppDatabase again;
        QVERIFY(await(again.open(path, kKey)).ok());
        // This prefix is shared by the create and the upgrade messages, so a count of 0 rules out
        // both.
        QCOMPARE(log.count(u"数据库执行"_s), 0);
        QCOMPARE(await(again.libraryDao().queryAllLibraries()).value().size(), 1);
    }

    void upgradesOlderVersions_data()
    {
        QTest::addColumn<int>("version");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<int>("historyRows");
        QTest::addColumn<QVariant>("duration"); // of the carried-over rows; null: no value

        // Version 1 names its table qz_library and has no user_agent, sort_index or history table,
        // so the upgrade has to rename, add columns and create the history, which starts with 0
        // rows.
        QTest::newRow("v1") << 1
                            << u"CREATE TABLE qz_library (id INTEGER PRIMARY KEY, name TEXT NOT NULL, "
                               "url TEXT NOT NULL, type INTEGER NOT NULL, account TEXT, password TEXT, header TEXT, "
                               "extend TEXT, is_main INTEGER NOT NULL, is_search INTEGER NOT NULL, "
                               "is_adult INTEGER NOT NULL);"
                               "INSERT INTO qz_library VALUES (3,'Emby','http://e',3,'u','p','{}','{\"t\":1}',1,1,0),"
                               "(7,'Dav','http://d',5,NULL,NULL,NULL,NULL,0,1,1);"_s
                            << 0 << QVariant();
        // This file is left in WAL mode, so the conversion also has to cope with that. Its integer
        // video ids must become text, and its rows are expected to get duration 0.
        QTest::newRow("v6") << 6 << kLibraryV5 + historyTable(u"INTEGER"_s) + u"PRAGMA journal_mode=WAL;"_s << 2
                            << QVariant(0);
        // The video ids are text already and the duration is expected to stay without a value,
        // unlike the 0 of version 6.
        QTest::newRow("v7") << 7 << kLibraryV5 + historyTable(u"TEXT"_s) << 2 << QVariant();
    }

    void upgradesOlderVersions()
    {
        QFETCH(int, version);
        QFETCH(QString, sql);
        QFETCH(int, historyRows);
        QFETCH(QVariant, duration);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"tavolen.db"_s);
        // Each data row's SQL ends in a semicolon, so the version statement can simply be
        // appended. It decides which upgrade steps the open will run.
        const CliResult made = sqliteCli(path, sql + u"PRAGMA user_version="_s + QString::number(version) + u';');
        QVERIFY2(made.exitCode == 0, qPrintable(made.out));
        // Proves that the starting file is plain; otherwise the same check after the open would
        // say nothing about a conversion.
        QVERIFY(fileBytes(path).startsWith("SQLite format 3"));

        LogCapture log;
        AppDatabase db;
        const auto opened = await(db.open(path, kKey));
        QVERIFY2(opened.ok(), qPrintable(opened.error()));
        // One line covers the whole climb, for example "1 => 8", however many versions lie
        // between.
        QCOMPARE(log.count(u"数据库执行表升级 "_s + QString::number(version) + u" => 8"_s), 1);
        QCOMPARE(scalar(db, u"PRAGMA user_version"_s).toInt(), 8);
        // Converted in place: no longer readable as plain SQLite, nothing of the old file left beside it.
        QVERIFY(!fileBytes(path).startsWith("SQLite format 3"));
        QVERIFY(!QFile::exists(path + u".encrypting"_s));

        const auto libs = await(db.libraryDao().queryAllLibraries());
        QVERIFY2(libs.ok(), qPrintable(libs.error()));
        QCOMPARE(libs.value().size(), 2);
        // The ids 3 and 7 have to survive the upgrade unchanged, because the history rows refer to
        // them.
        const LibraryRow emby = *await(db.libraryDao().getLibraryById(3)).value();
        QCOMPARE(emby.name, u"Emby"_s);
        QCOMPARE(emby.account, u"u"_s);
        QCOMPARE(emby.extend, u"{\"t\":1}"_s);
        const LibraryRow dav = *await(db.libraryDao().getLibraryById(7)).value();
        // NULL must stay null and not turn into an empty string.
        QVERIFY(dav.account.isNull());
        QCOMPARE(dav.isMain, 0);
        QCOMPARE(dav.isAdult, 1);
        if (version == 1) {
            QCOMPARE(emby.sortIndex, std::optional<qint64>(3)); // sort_index = id
            QVERIFY(emby.userAgent.isNull());
        } else {
            // An existing sort index is kept: 9, not the id 3 that a version 1 row gets.
            QCOMPARE(emby.sortIndex, std::optional<qint64>(9));
            QCOMPARE(emby.userAgent, u"UA"_s);
        }

        // sqlite_master holds the table's CREATE text, so this looks for the column in the schema
        // itself, even when the table has no rows.
        QCOMPARE(scalar(db,
                        u"SELECT count(*) FROM sqlite_master WHERE name='c_video_history' AND sql LIKE '%duration%'"_s)
                     .toInt(),
                 1);
        QCOMPARE(scalar(db, u"SELECT count(*) FROM sqlite_master WHERE name='c_video_history_v6'"_s).toInt(), 0);
        const auto page = await(db.videoHistoryDao().queryHistoryPage(0));
        QVERIFY2(page.ok(), qPrintable(page.error()));
        QCOMPARE(page.value().size(), historyRows);
        if (historyRows > 0) {
            const VideoHistoryRow first = page.value().last(); // oldest
            QCOMPARE(first.videoId, u"123"_s);
            // typeof() reports how the value is stored. The comparison above cannot tell the
            // integer 123 from the text '123', as both could be read as the same string.
            QCOMPARE(scalar(db, u"SELECT typeof(video_id) FROM c_video_history WHERE id=1"_s).toString(), u"text"_s);
            QCOMPARE(first.position, 61);
            QCOMPARE(first.updateDate, 1700000000);
            // Keeps "no value" apart from a duration of 0, which is the difference between the
            // version 7 and version 6 rows.
            QCOMPARE(first.duration.has_value(), !duration.isNull());
            if (!duration.isNull())
                QCOMPARE(*first.duration, duration.toLongLong());
        }
        // The migrated history still hangs on its library.
        QVERIFY(await(db.libraryDao().deleteLibrary(3)).value());
        // Deleting library 3 takes history row 1 with it through the foreign key, which shows that
        // the rebuilt table still has its ON DELETE CASCADE.
        QCOMPARE(scalar(db, u"SELECT count(*) FROM c_video_history WHERE library_id=3"_s).toInt(), 0);
    }

    void upgradeKeepsOrphanHistory()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"tavolen.db"_s);
        // Version 6 did not always enforce the history's library: one row points at library 99.
        const QString orphan =
            u"INSERT INTO c_video_history VALUES (3,99,'Gone',789,'C','c','o',0,'S1',0,'E1',7,1700000200);"_s;
        // The command-line program normally leaves foreign keys off, so the row for the absent
        // library 99 is accepted here.
        const CliResult made = sqliteCli(path, kLibraryV5 + historyTable(u"INTEGER"_s) + orphan
                                                   + u"PRAGMA user_version=6;"_s);
        QVERIFY2(made.exitCode == 0, qPrintable(made.out));

        LogCapture log;
        AppDatabase db;
        const auto opened = await(db.open(path, kKey));
        QVERIFY2(opened.ok(), qPrintable(opened.error()));
        QCOMPARE(scalar(db, u"PRAGMA user_version"_s).toInt(), 8);
        // Two regular rows and the orphan. Copying rows into a rebuilt table with foreign keys
        // enforced would have rejected the third.
        QCOMPARE(scalar(db, u"SELECT count(*) FROM c_video_history"_s).toInt(), 3);
        QCOMPARE(scalar(db, u"SELECT video_id FROM c_video_history WHERE library_id = 99"_s).toString(), u"789"_s);
        QCOMPARE(log.count(u"1 条找不到资源库的播放记录"_s, LogLevel::Warning), 1);
        // Foreign keys are back on for the rest of the run.
        QCOMPARE(scalar(db, u"PRAGMA foreign_keys"_s).toInt(), 1);
        // Tries the rule as well as reading the setting: a new row for an unknown library has to
        // be refused, although the old orphan was let through.
        QVERIFY(!await(db.videoHistoryDao().insertHistory(history(12345, u"v9"_s, 4))).ok());
    }

    void aBusyDatabaseIsWaitedFor()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"tavolen.db"_s);
        AppDatabase db;
        QVERIFY(await(db.open(path, kKey)).ok());
        // Another connection holds the write lock for a moment.
        SqliteConnection other;
        QVERIFY(other.open(path, false));
        // The key has to be set before the first statement that reads the file, or the pages
        // cannot be decrypted.
        QVERIFY(other.setRawKey(kKey));
        // IMMEDIATE takes the write lock at once; a plain BEGIN would wait for the first write and
        // leave nothing for the insert to run into.
        QVERIFY(other.exec(u"BEGIN IMMEDIATE"_s));
        auto inserting = db.libraryDao().insertLibrary(library(u"A"_s, u"http://a"_s));
        // Fires inside the event loop that await spins below, so the lock goes about 300 ms into
        // the wait. It has to be armed before the await, or the lock would stay held while the
        // insert waits for it.
        QTimer::singleShot(300, [&other] { other.exec(u"COMMIT"_s); });
        const auto inserted = await(std::move(inserting));
        QVERIFY2(inserted.ok(), qPrintable(inserted.error()));
        QCOMPARE(await(db.libraryDao().queryAllLibraries()).value().size(), 1);
    }

    void failedUpgradeKeepsTheOldVersion()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"tavolen.db"_s);
        // Version 4 without the library table it should rename.
        QCOMPARE(
            sqliteCli(path, u"CREATE TABLE other (x); INSERT INTO other VALUES (1); PRAGMA user_version=4;"_s).exitCode,
            0);
        {
            AppDatabase db;
            // Encrypting the file and upgrading its schema are separate outcomes: the open fails
            // as a whole, yet the checks below expect an encrypted file with the old schema.
            QVERIFY(!await(db.open(path, kKey)).ok());
        }
        // The rows are kept (now encrypted) and the version is unchanged.
        SqliteConnection raw;
        // A bare connection is used because opening through AppDatabase would start the upgrade
        // again.
        QVERIFY(raw.open(path, false));
        QVERIFY(raw.setRawKey(kKey));
        QCOMPARE(raw.scalar(u"PRAGMA user_version"_s).value_or(-1).toInt(), 4);
        QCOMPARE(raw.scalar(u"SELECT count(*) FROM other"_s).value_or(-1).toInt(), 1);
        // The fallback of -1 keeps a failed query from passing as the expected 0. No history table
        // means that the failed upgrade left no half-built schema behind.
        QCOMPARE(raw.scalar(u"SELECT count(*) FROM sqlite_master WHERE name='c_video_history'"_s).value_or(-1).toInt(),
                 0);
    }

    void librariesInsertOrderFindAndCascade()
    {
        QTemporaryDir dir;
        AppDatabase db;
        QVERIFY(await(db.open(dir.filePath(u"tavolen.db"_s), kKey)).ok());
        const LibraryDao dao = db.libraryDao();
        // Both libraries share one URL and differ by account, so the lookups below have to use the
        // account to tell them apart.
        const LibraryRow a = await(dao.insertLibrary(library(u"A"_s, u"http://same"_s, u"alice"_s))).value();
        const LibraryRow b = await(dao.insertLibrary(library(u"B"_s, u"http://same"_s, u"bob"_s))).value();
        QVERIFY(a.id && b.id);
        // A row inserted without a sort index gets its own id, which places new libraries at the
        // end until someone moves them.
        QCOMPARE(a.sortIndex, a.id);
        QCOMPARE(b.sortIndex, b.id);
        QCOMPARE(*await(dao.getLibraryById(*a.id)).value(), a);

        QCOMPARE(await(dao.findLibraryByUrl(u"http://same"_s, u"bob"_s)).value()->name, u"B"_s);
        // An empty account matches on the URL alone and finds A, although A belongs to alice. A
        // named account has to match, so carol finds nothing.
        QCOMPARE(await(dao.findLibraryByUrl(u"http://same"_s, u""_s)).value()->name, u"A"_s);
        QVERIFY(!await(dao.findLibraryByUrl(u"http://same"_s, u"carol"_s)).value());
        // A value that looks like SQL is only ever a value.
        QVERIFY(!await(dao.findLibraryByUrl(u"x' OR '1'='1"_s, {})).value());

        LibraryRow moved = a;
        // The list is ordered by sort index. With 100, A moves behind B, whose sort index is still
        // its own small id.
        moved.sortIndex = 100;
        moved.name = u"A2"_s;
        QVERIFY(await(dao.updateLibrary(moved)).value());
        const auto all = await(dao.queryAllLibraries()).value();
        QCOMPARE(all.size(), 2);
        QCOMPARE(all[0].name, u"B"_s);
        QCOMPARE(all[1].name, u"A2"_s);
        LibraryRow ghost = a;
        ghost.id = 999;
        // An id without a row makes the update answer false, so a caller can tell that nothing was
        // changed.
        QVERIFY(!await(dao.updateLibrary(ghost)).value());

        const VideoHistoryDao hist = db.videoHistoryDao();
        QVERIFY(await(hist.insertHistory(history(*a.id, u"v1"_s, 1))).ok());
        QVERIFY(await(hist.insertHistory(history(*a.id, u"v2"_s, 2))).ok());
        // Video v1 now exists in both libraries. A history entry belongs to a library and a video
        // together, so the same video id in another library is a row of its own.
        QVERIFY(await(hist.insertHistory(history(*b.id, u"v1"_s, 3))).ok());
        // History needs an existing library.
        QVERIFY(!await(hist.insertHistory(history(12345, u"v9"_s, 4))).ok());
        QVERIFY(await(dao.deleteLibrary(*a.id)).value());
        // The second delete finds no row and answers false.
        QVERIFY(!await(dao.deleteLibrary(*a.id)).value());
        const auto left = await(hist.queryHistoryPage(0)).value();
        // The two rows of A went with their library; B's row for the same video id stays.
        QCOMPARE(left.size(), 1);
        QCOMPARE(left[0].libraryId, *b.id);
    }

    void historyPagesAndRepository()
    {
        QTemporaryDir dir;
        AppDatabase db;
        QVERIFY(await(db.open(dir.filePath(u"tavolen.db"_s), kKey)).ok());
        const qint64 lib = *await(db.libraryDao().insertLibrary(library(u"A"_s, u"http://a"_s))).value().id;
        const VideoHistoryDao dao = db.videoHistoryDao();
        for (int i = 1; i <= 45; ++i) // update_date 1..45: row i is the (46-i)-th newest
            QVERIFY(await(dao.insertHistory(history(lib, QString::number(i), i))).ok());
        // Pages count from 0 and hold 20 rows, newest first: page 0 has dates 45 to 26, page 1 has
        // 25 to 6 and page 2 the last five.
        const auto second = await(dao.queryHistoryPage(1)).value();
        QCOMPARE(second.size(), 20);
        QCOMPARE(second.first().updateDate, 25); // 21st newest
        QCOMPARE(second.last().updateDate, 6);   // 40th newest
        QCOMPARE(await(dao.queryHistoryPage(2)).value().size(), 5);

        LogCapture log;
        const VideoHistoryRepository repo(dao);
        const auto found = await(repo.findHistory(lib, u"7"_s)).value();
        QCOMPARE(found.name, u"Episode 7"_s);
        QCOMPARE(log.count(u"查询到播放记录"_s, LogLevel::Debug), 1);

        // A miss is not an error here. The repository answers a blank row with no id, library 0,
        // duration 0 and a name that is empty but not null, ready for the caller to fill in and
        // save.
        VideoHistoryRow fresh = await(repo.findHistory(lib, u"unknown"_s)).value();
        QVERIFY(!fresh.id);
        QCOMPARE(fresh.libraryId, 0);
        QCOMPARE(fresh.duration, std::optional<qint64>(0));
        QVERIFY(fresh.name.isEmpty() && !fresh.name.isNull());
        fresh.libraryId = lib;
        fresh.videoId = u"unknown"_s;
        // Taken before the save, which stamps the row with the current time in seconds; the stamp
        // can therefore equal this value but not be lower.
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        const VideoHistoryRow saved = await(repo.save(fresh)).value();
        QVERIFY(saved.id);
        QVERIFY(saved.updateDate >= before);
        // The repository counts pages from 1, the DAO from 0. The fresh stamp is far above the
        // dates 1 to 45, so the saved row has to lead the first page.
        QCOMPARE(await(repo.getHistoryPage(1)).value().first().id, saved.id);

        VideoHistoryRow progressed = saved;
        progressed.position = 300;
        // A row that already has an id is updated in place: the id stays the same and no second
        // entry appears for the video.
        const VideoHistoryRow again = await(repo.save(progressed)).value();
        QCOMPARE(again.id, saved.id);
        QCOMPARE(again.position, 300);
        QVERIFY(await(repo.deleteHistory(again)).value());
        QVERIFY(!await(repo.findById(*again.id)).value());
    }

    void unreadableFileIsLeftAlone_data()
    {
        QTest::addColumn<QByteArray>("content"); // empty: a database made with another key
        QTest::newRow("other key") << QByteArray();
        QTest::newRow("damaged") << QByteArray(8192, '\x42');
    }

    void unreadableFileIsLeftAlone()
    {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"tavolen.db"_s);
        if (content.isEmpty()) {
            // This database is closed at the end of the branch, before the snapshots are taken, so
            // its own closing writes are not mistaken for changes by the failed open.
            AppDatabase first;
            QVERIFY(await(first.open(path, kOtherKey)).ok());
            QVERIFY(await(first.libraryDao().insertLibrary(library(u"A"_s, u"http://a"_s))).ok());
        } else {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        const QByteArray before = fileBytes(path);
        // The names are compared as well as the bytes, so a journal, a key file or a
        // half-converted copy left beside the database would also fail the test.
        const QStringList filesBefore = QDir(dir.path()).entryList(QDir::Files);

        LogCapture log;
        AppDatabase db;
        const auto opened = await(db.open(path, kKey));
        QVERIFY(!opened.ok());
        // A wrong key and a damaged file share one message, because undecryptable pages look the
        // same in both cases.
        QVERIFY2(opened.error().contains(u"wrong key or damaged"_s), qPrintable(opened.error()));
        QCOMPARE(log.count(u"db err=> "_s, LogLevel::Error), 1);
        // Every query fails visibly instead of answering an empty list.
        const auto libs = await(db.libraryDao().queryAllLibraries());
        QVERIFY(!libs.ok());
        // The reason for the failed open is remembered and returned by later calls, so a caller
        // sees the cause and not a general "closed" error.
        QCOMPARE(libs.error(), opened.error());
        QCOMPARE(fileBytes(path), before);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), filesBefore);
    }

    void newerSchemaOpensUnchanged()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"tavolen.db"_s);
        {
            AppDatabase db;
            QVERIFY(await(db.open(path, kKey)).ok());
            // Used for its side effect: the version becomes 9, one above the 8 that a fresh file
            // gets.
            scalar(db, u"PRAGMA user_version = 9"_s);
        }
        LogCapture log;
        AppDatabase db;
        QVERIFY(await(db.open(path, kKey)).ok());
        QCOMPARE(log.count(u"数据库版本 9"_s, LogLevel::Warning), 1);
        // The open warns but does not lower the number, so a program that knows version 9 still
        // finds its own schema.
        QCOMPARE(scalar(db, u"PRAGMA user_version"_s).toInt(), 9);
        QVERIFY(await(db.libraryDao().queryAllLibraries()).ok());
    }

    // The folder tab's last folder: one row per library, gone with it; none for a missing library.
    void lastFolderFollowsItsLibrary()
    {
        QTemporaryDir dir;
        AppDatabase db;
        QVERIFY(await(db.open(dir.filePath(u"tavolen.db"_s), kKey)).ok());
        const LibraryDao dao = db.libraryDao();
        const LibraryRow row = await(dao.insertLibrary(library(u"Dav"_s, u"http://d"_s))).value();
        // No saved folder is a successful answer without a value, not a failure.
        QCOMPARE(await(dao.lastFolder(*row.id)).value(), std::optional<QString>());
        QVERIFY(await(dao.saveLastFolder(*row.id, u"/A/"_s)).value());
        // The second save replaces the first, as the row count of 1 below confirms.
        QVERIFY(await(dao.saveLastFolder(*row.id, u"/A/B/"_s)).value());
        QCOMPARE(await(dao.lastFolder(*row.id)).value(), std::optional<QString>(u"/A/B/"_s));
        QCOMPARE(scalar(db, u"SELECT count(*) FROM c_library_folder"_s).toInt(), 1);
        QVERIFY(!await(dao.saveLastFolder(*row.id + 100, u"/X/"_s)).value());
        QVERIFY(await(dao.deleteLibrary(*row.id)).value());
        QCOMPARE(await(dao.lastFolder(*row.id)).value(), std::optional<QString>());
        // Counts the rows directly as well, since a lookup that joined the library table would
        // find nothing even if the folder row had stayed.
        QCOMPARE(scalar(db, u"SELECT count(*) FROM c_library_folder"_s).toInt(), 0);
    }

    void closedDatabaseFailsCalls()
    {
        QTemporaryDir dir;
        AppDatabase db;
        QVERIFY(await(db.open(dir.filePath(u"tavolen.db"_s), kKey)).ok());
        // Issued before the close: still answered.
        auto pending = db.libraryDao().insertLibrary(library(u"A"_s, u"http://a"_s));
        // Closing must not drop work that was already handed over: the insert above still
        // succeeds, while a query issued afterwards fails instead of waiting.
        db.close();
        QVERIFY(await(std::move(pending)).ok());
        QVERIFY(!await(db.libraryDao().queryAllLibraries()).ok());
    }
};

// Statements are prepared once per connection and reused: every use must start clean, on the
// connection it belongs to, and reads must see every write issued before them.
class DatabaseStatementTest : public QObject
{
    Q_OBJECT

    // Opens a fresh database in `dir` with one library; answers the library's id (0 on failure).
    static qint64 openWithLibrary(AppDatabase &db, const QTemporaryDir &dir)
    {
        // SQLite assigns ids from 1 upwards, so 0 is free to mean failure; the callers check for
        // an id above 0.
        if (!await(db.open(dir.filePath(u"tavolen.db"_s), kKey)).ok())
            return 0;
        return await(db.libraryDao().insertLibrary(library(u"A"_s, u"http://a"_s))).value().id.value_or(0);
    }

private Q_SLOTS:
    void cachedStatementsStartClean()
    {
        QTemporaryDir dir;
        // A bare connection without a key, so the test covers the statement cache alone, without
        // schema or encryption.
        SqliteConnection c;
        QVERIFY(c.open(dir.filePath(u"a.db"_s), true));
        QVERIFY(c.exec(u"CREATE TABLE t (a INTEGER UNIQUE, b TEXT)"_s));
        const QString insert = u"INSERT INTO t (a, b) VALUES (?, ?)"_s;
        const QString select = u"SELECT a, b FROM t ORDER BY a"_s;
        const auto rows = [&c, &select] {
            QStringList out;
            // Asks for the same SQL text at every call, so repeated calls reuse one prepared
            // statement; the object ends with the call, which frees the statement for the next
            // one.
            CachedStatement st = c.cached(select);
            while (st.isValid() && st->step() == SqliteStatement::Step::Row)
                out << st->text(0) + u'=' + (st->isNull(1) ? u"null"_s : st->text(1));
            return out;
        };

        // A call that binds less than the one before sees none of its values.
        QCOMPARE(c.runCached(insert, {1, u"x"_s}), 1);
        // Just the first of two parameters is bound. Bindings outlive a reset in SQLite, so
        // without clearing them this row would take over the x of the call before; rows() must
        // show 2=null.
        QCOMPARE(c.runCached(insert, {2}), 1);
        // A failed call leaves nothing behind for the next one.
        QCOMPARE(c.runCached(insert, {1, u"dup"_s}), -1);
        // The call before broke the UNIQUE rule on column a and answered -1. The statement has to
        // be reset after such an error, or this insert would fail as well.
        QCOMPARE(c.runCached(insert, {3, u"z"_s}), 1);
        QCOMPARE(rows(), (QStringList{u"1=x"_s, u"2=null"_s, u"3=z"_s}));

        // A use of a statement that is still being read gets its own.
        {
            // Held open in the middle of its result while rows() asks for the same SQL. If both
            // shared one statement, the inner loop would run it to the end and the outer row would
            // be lost.
            CachedStatement outer = c.cached(select);
            QVERIFY(outer->step() == SqliteStatement::Step::Row);
            QCOMPARE(rows().size(), 3);
            QCOMPARE(outer->text(0), u"1"_s);
        }

        // The table is rebuilt under the cached statements (as an upgrade does).
        QVERIFY(c.exec(u"DROP TABLE t; CREATE TABLE t (b TEXT, a INTEGER UNIQUE); INSERT INTO t VALUES ('new', 9)"_s));
        // The new table has its columns in the other order. The query names a and b, so a
        // statement prepared anew gives 9=new, while one bound to the old layout would mix them
        // up.
        QCOMPARE(rows(), QStringList{u"9=new"_s});
        QCOMPARE(c.runCached(insert, {8, u"after"_s}), 1);
        QCOMPARE(rows(), (QStringList{u"8=after"_s, u"9=new"_s}));

        // A reopened connection never answers from a statement of the file it had open before.
        SqliteConnection other;
        // This file has a table of the same name and columns, so the cached SQL is valid in both
        // files and just the rows show which file answered.
        QVERIFY(other.open(dir.filePath(u"b.db"_s), true));
        QVERIFY(other.exec(u"CREATE TABLE t (a INTEGER UNIQUE, b TEXT); INSERT INTO t VALUES (5, 'b')"_s));
        other.close();
        // Opened over a connection that is still in use, without a close. Old statements have to
        // go with the old file, or this would list 8 and 9 instead of 5.
        QVERIFY(c.open(dir.filePath(u"b.db"_s), false));
        QCOMPARE(rows(), QStringList{u"5=b"_s});
    }

    // The lookup's log line holds the row as compact JSON, awkward texts included.
    void theLookupLogLineHoldsTheRow()
    {
        QTemporaryDir dir;
        AppDatabase db;
        const qint64 lib = openWithLibrary(db, dir);
        QVERIFY(lib > 0);
        // The id holds a quote and a backslash, and the name below adds a line break, a tab, a
        // control character and non-ASCII text: the cases where JSON escaping can go wrong.
        VideoHistoryRow row = history(lib, u"v\"1\\"_s, 1700000000);
        row.name = u"Line\nbreak\ttab \x01 «ünï» 日本"_s;
        row.overview = u""_s;
        QVERIFY(await(db.videoHistoryDao().insertHistory(row)).ok());
        // Capturing starts after the insert, so the one entry expected below comes from the
        // lookup.
        LogCapture log;
        const auto found = await(db.videoHistoryDao().findHistory(lib, row.videoId)).value();
        QVERIFY(found);
        // Built with Qt's own JSON writer from the row that was found. The logged text has to
        // match it byte for byte, key order and escapes included, however the log line is put
        // together.
        const QString expected = u"查询到播放记录"_s
                                 + QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(found->toMap()))
                                                         .toJson(QJsonDocument::Compact));
        const QList<LogEntry> entries = log.entries();
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries.first().message, expected);
    }

    // Reads see every write issued before them, awaited or not, and never an old snapshot.
    void readsSeeEarlierWrites()
    {
        QTemporaryDir dir;
        AppDatabase db;
        const qint64 lib = openWithLibrary(db, dir);
        QVERIFY(lib > 0);
        const VideoHistoryDao dao = db.videoHistoryDao();
        VideoHistoryRow row = await(dao.insertHistory(history(lib, u"v"_s, 1))).value();
        QCOMPARE(await(dao.findHistory(lib, u"v"_s)).value()->position, 42);

        // Issued and not awaited: the next read still sees each of them.
        for (int position = 100; position < 110; ++position) {
            row.position = position;
            // The task is kept but not awaited. The read that follows must still return this
            // round's position, from 100 up to 109, so a read may not overtake a write issued
            // before it.
            auto updating = dao.updateHistory(row);
            QCOMPARE(await(dao.findHistory(lib, u"v"_s)).value()->position, position);
        }
        auto inserting = dao.insertHistory(history(lib, u"w"_s, 2));
        QVERIFY(await(dao.findHistory(lib, u"w"_s)).value().has_value());
        QCOMPARE(await(dao.queryHistoryPage(0)).value().size(), 2);
        auto renaming = db.libraryDao().updateLibrary([&] {
            LibraryRow l = library(u"B"_s, u"http://a"_s);
            l.id = lib;
            return l;
        }());
        QCOMPARE(await(db.libraryDao().getLibraryById(lib)).value()->name, u"B"_s);

        // A write from another connection (a later upgrade, another tool) is seen too.
        {
            // A connection of its own, outside the database object, so nothing in the program is
            // told of this write; the read has to notice it from the file.
            SqliteConnection other;
            QVERIFY(other.open(db.path(), false));
            QVERIFY(other.setRawKey(kKey));
            QVERIFY(other.exec(u"UPDATE c_video_history SET position = 777 WHERE video_id = 'v'"_s));
        }
        QCOMPARE(await(dao.findHistory(lib, u"v"_s)).value()->position, 777);

        // The schema changes under the cached statements; the reads follow it.
        QVERIFY(await(db.executor()->run<bool>([](SqliteConnection &c) -> DbResult<bool> {
                    // CREATE TABLE AS copies the row for w alone, so v disappears. Lookups
                    // prepared against the old table must be prepared again, or they would fail or
                    // still find v.
                    if (!c.exec(u"ALTER TABLE c_video_history RENAME TO old_history; "
                                "CREATE TABLE c_video_history AS SELECT * FROM old_history WHERE video_id = 'w'; "
                                "DROP TABLE old_history"_s))
                        return DbResult<bool>::failure(c.lastError());
                    return true;
                })).ok());
        QVERIFY(!await(dao.findHistory(lib, u"v"_s)).value().has_value());
        QCOMPARE(await(dao.queryHistoryPage(0)).value().size(), 1);
    }
};

// The key in the credential store (gnome-keyring on a private session bus).
class DatabaseKeychainTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void keyLivesInTheCredentialStore()
    {
        QTemporaryDir dir;
        DatabaseService::Options o;
        o.directory = dir.path();
        // A random entry name keeps runs from meeting a key that an earlier one left in the
        // credential store.
        o.keychainKey = u"test-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces);
        LogCapture log;
        {
            DatabaseService service(o);
            QCoro::waitFor(service.init());
            QVERIFY2(service.isOpen(), qPrintable(service.error()));
            QVERIFY(await(service.libraryDao().insertLibrary(library(u"A"_s, u"http://a"_s))).ok());
            service.onClose();
        }
        // With the store working, the key must not also lie in a file beside the database it
        // protects.
        QVERIFY(!QFile::exists(QDir(dir.path()).filePath(u"tavolen.db.key"_s)));
        QCOMPARE(log.count(u"凭据存储"_s, LogLevel::Warning), 0);

        // Reads the entry directly, without the service, to show that the key is really in the
        // store. The job lives on the stack, so its automatic deletion has to be switched off.
        QKeychain::ReadPasswordJob job(o.keychainService);
        job.setAutoDelete(false);
        job.setKey(o.keychainKey);
        job.start();
        // The cast gives the object the class that declares the finished signal, so that both
        // arguments name the same type.
        QCoro::waitFor(qCoro(static_cast<QKeychain::Job *>(&job), &QKeychain::Job::finished));
        QCOMPARE(job.error(), QKeychain::NoError);
        QVERIFY(DatabaseKeyStore::isValidKey(job.binaryData()));

        // The next start finds the same key and the same rows.
        DatabaseService second(o);
        QCoro::waitFor(second.init());
        QCOMPARE(await(second.libraryDao().queryAllLibraries()).value().size(), 1);

        // Removes the entry again, because the credential store outlives the temporary directory.
        QKeychain::DeletePasswordJob cleanup(o.keychainService);
        cleanup.setAutoDelete(false);
        cleanup.setKey(o.keychainKey);
        cleanup.start();
        QCoro::waitFor(qCoro(static_cast<QKeychain::Job *>(&cleanup), &QKeychain::Job::finished));
    }
};

// Without a session bus the key falls back to a private file beside the database.
class DatabaseKeyFileTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The variable belongs to the whole process, so it is cleared once before the first test here
    // starts a service.
    void initTestCase() { qunsetenv("DBUS_SESSION_BUS_ADDRESS"); }

    void keyFileFallback()
    {
        QTemporaryDir dir;
        DatabaseService::Options o;
        o.directory = dir.path();
        const QString keyFile = QDir(dir.path()).filePath(u"tavolen.db.key"_s);
        LogCapture log;
        {
            DatabaseService service(o);
            QCoro::waitFor(service.init());
            QVERIFY2(service.isOpen(), qPrintable(service.error()));
            QVERIFY(await(service.libraryDao().insertLibrary(library(u"A"_s, u"http://a"_s))).ok());
        }
        QCOMPARE(log.count(u"凭据存储不可用"_s, LogLevel::Warning), 1);
        QVERIFY(QFile::exists(keyFile));
        // Qt reports the owner's rights a second time as those of the current user. Adding these
        // bits to both sides makes them irrelevant, so the comparison fails on any right for group
        // or others and on a missing owner right.
        const auto ownerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser;
        QCOMPARE(QFile::permissions(keyFile) | QFile::ReadUser | QFile::WriteUser, ownerOnly);
        QVERIFY(DatabaseKeyStore::isValidKey(fileBytes(keyFile)));

        DatabaseService second(o);
        QCoro::waitFor(second.init());
        QCOMPARE(await(second.libraryDao().queryAllLibraries()).value().size(), 1);
    }

    void lostKeyFailsWithoutTouchingTheFile()
    {
        QTemporaryDir dir;
        DatabaseService::Options o;
        o.directory = dir.path();
        {
            DatabaseService service(o);
            QCoro::waitFor(service.init());
            QVERIFY(service.isOpen());
        }
        // With no session bus this file held the one copy of the key, so the encrypted database
        // can no longer be opened.
        QFile::remove(QDir(dir.path()).filePath(u"tavolen.db.key"_s));
        const QByteArray before = fileBytes(QDir(dir.path()).filePath(u"tavolen.db"_s));
        DatabaseService service(o);
        // Turns the exception into a bool inside the coroutine. The lambda is a temporary, but
        // waitFor returns before the statement ends, so the captured reference stays valid
        // throughout.
        const bool threw = QCoro::waitFor([&service]() -> QCoro::Task<bool> {
            try {
                co_await service.init();
            } catch (const std::runtime_error &) {
                co_return true;
            }
            co_return false;
        }());
        QVERIFY(threw);
        QVERIFY(!service.isOpen());
        QVERIFY(!service.error().isEmpty());
        // A start without the key may not replace or rewrite the file: its rows become readable
        // again if the key is restored.
        QCOMPARE(fileBytes(QDir(dir.path()).filePath(u"tavolen.db"_s)), before);
    }
};

TEST_CLASS(DatabaseTest);
TEST_CLASS(DatabaseStatementTest);
// Registered through the D-Bus variant because it needs a session bus with a credential store; the
// class after it takes the bus address away itself.
TEST_CLASS_DBUS(DatabaseKeychainTest);
TEST_CLASS(DatabaseKeyFileTest);
#include "tst_database.moc"
