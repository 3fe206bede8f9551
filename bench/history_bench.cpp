// Times the per-event history lookup and a history page on an encrypted database of 100,000
// synthetic rows, beside the same statements run by the sqlite3 program on a plaintext copy.
#include "core/db/appdatabase.h"
#include "core/db/databasekeystore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

constexpr int kRows = 100000;
constexpr int kLibraries = 20;
constexpr int kLookups = 2000;
constexpr int kPages = 200;

const QString kSchema =
    u"CREATE TABLE c_library (id INTEGER PRIMARY KEY, name TEXT NOT NULL, url TEXT NOT NULL, type INTEGER NOT NULL, "
    "account TEXT, password TEXT, header TEXT, extend TEXT, is_main INTEGER NOT NULL, is_search INTEGER NOT NULL, "
    "is_adult INTEGER NOT NULL, user_agent TEXT, sort_index INTEGER);"
    "CREATE TABLE c_video_history (id INTEGER PRIMARY KEY, library_id INTEGER NOT NULL, library_name TEXT NOT NULL, "
    "video_id TEXT NOT NULL, name TEXT NOT NULL, cover TEXT NOT NULL, overview TEXT NOT NULL, group_index INTEGER NOT "
    "NULL, group_name TEXT NOT NULL, play_index INTEGER NOT NULL, index_name TEXT NOT NULL, position INTEGER NOT NULL, "
    "duration INTEGER NOT NULL, update_date INTEGER NOT NULL, FOREIGN KEY(library_id) REFERENCES c_library(id) ON "
    "DELETE CASCADE);"
    "CREATE INDEX idx_video_history_item ON c_video_history(library_id, video_id);"
    "CREATE INDEX idx_video_history_date ON c_video_history(update_date);"_s;

// Fills both tables with the same rows whatever the connection.
bool fill(SqliteConnection &db)
{
    if (!db.exec(u"BEGIN"_s))
        return false;
    for (int l = 1; l <= kLibraries; ++l)
        db.run(u"INSERT INTO c_library VALUES (?, ?, 'http://x', 3, 'u', 'p', '{}', '{}', 1, 1, 0, NULL, ?)"_s,
               {l, u"lib"_s + QString::number(l), l});
    SqliteStatement st = db.prepare(u"INSERT INTO c_video_history (library_id, library_name, video_id, name, cover, "
                                    "overview, group_index, group_name, play_index, index_name, position, duration, "
                                    "update_date) VALUES (?, 'lib', ?, ?, 'http://img/cover.jpg', ?, 0, 'S1', 1, 'E1', "
                                    "120, 2400, ?)"_s);
    for (int i = 0; i < kRows; ++i) {
        st.bindAll({1 + i % kLibraries, u"item-"_s + QString::number(i), u"Title "_s + QString::number(i),
                    u"An overview of some length to make rows realistic."_s, 1700000000 + i});
        if (st.step() != SqliteStatement::Step::Done)
            return false;
        st.reset();
    }
    return db.exec(u"COMMIT"_s);
}

double cliSeconds(const QString &path, const QString &script)
{
    QElapsedTimer t;
    t.start();
    QProcess p;
    p.start(u"sqlite3"_s, {u"-batch"_s, path});
    p.write(script.toUtf8());
    p.closeWriteChannel();
    p.waitForFinished(600000);
    p.readAll();
    return static_cast<double>(t.nsecsElapsed()) / 1e9;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"tavolen.db"_s);
    const QString plainPath = dir.filePath(u"plain.db"_s);

    AppDatabase db;
    const auto opened = QCoro::waitFor(db.open(path, DatabaseKeyStore::newKey()));
    if (!opened.ok()) {
        std::fprintf(stderr, "open failed: %s\n", qPrintable(opened.error()));
        return 1;
    }
    QElapsedTimer t;
    t.start();
    const auto filled = QCoro::waitFor(db.executor()->run<bool>([](SqliteConnection &c) -> DbResult<bool> {
        return fill(c) ? DbResult<bool>(true) : DbResult<bool>::failure(c.lastError());
    }));
    if (!filled.ok()) {
        std::fprintf(stderr, "fill failed: %s\n", qPrintable(filled.error()));
        return 1;
    }
    std::printf("rows: %d history rows in %d libraries, encrypted fill %.2f s\n", kRows, kLibraries,
                static_cast<double>(t.elapsed()) / 1000.0);

    {
        SqliteConnection plain;
        plain.open(plainPath, true);
        plain.exec(kSchema);
        fill(plain);
    }

    QList<int> items;
    for (int i = 0; i < kLookups; ++i)
        items << QRandomGenerator::global()->bounded(kRows);
    QList<int> pages;
    for (int i = 0; i < kPages; ++i)
        pages << QRandomGenerator::global()->bounded(kRows / 20);

    const VideoHistoryDao dao = db.videoHistoryDao();
    t.restart();
    for (int i : std::as_const(items)) {
        const auto r = QCoro::waitFor(dao.findHistory(1 + i % kLibraries, u"item-"_s + QString::number(i)));
        if (!r.ok() || !r.value())
            return 1;
    }
    const double lookupDao = static_cast<double>(t.nsecsElapsed()) / 1e3 / kLookups;
    t.restart();
    for (int p : std::as_const(pages)) {
        if (QCoro::waitFor(dao.queryHistoryPage(p)).value().size() != 20)
            return 1;
    }
    const double pageDao = static_cast<double>(t.nsecsElapsed()) / 1e3 / kPages;

    QString lookupScript;
    for (int i : std::as_const(items))
        lookupScript += u"SELECT * FROM c_video_history WHERE library_id = %1 AND video_id = 'item-%2' LIMIT 1;\n"_s
                            .arg(1 + i % kLibraries)
                            .arg(i);
    QString pageScript;
    for (int p : std::as_const(pages))
        pageScript +=
            u"SELECT * FROM c_video_history ORDER BY update_date DESC, id DESC LIMIT 20 OFFSET %1;\n"_s.arg(p * 20);
    const double startup = cliSeconds(plainPath, u"SELECT 1;\n"_s);
    const double lookupCli = (cliSeconds(plainPath, lookupScript) - startup) * 1e6 / kLookups;
    const double pageCli = (cliSeconds(plainPath, pageScript) - startup) * 1e6 / kPages;

    std::printf("%-34s %14s %22s\n", "statement (mean per call)", "encrypted DAO", "sqlite3 CLI, plaintext");
    std::printf("%-34s %11.1f us %19.1f us\n", "history lookup (library, item)", lookupDao, lookupCli);
    std::printf("%-34s %11.1f us %19.1f us\n", "history page (20 rows, random)", pageDao, pageCli);
    std::printf("(the DAO figure includes the hop to the database thread and back; the CLI figure includes\n"
                " printing the rows)\n");
    return 0;
}
