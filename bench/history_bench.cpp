// Times the per-event history lookup and a history page on an encrypted database of 100,000
// synthetic rows, beside the same statements run through the sqlite3 C API on a plaintext copy.
#define SQLITE_HAS_CODEC 1
#include <sqlcipher/sqlite3.h>

#include "core/db/appdatabase.h"
#include "core/db/databasekeystore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

constexpr int kRows = 100000;
constexpr int kLibraries = 20;
constexpr int kLookups = 1000;
constexpr int kPages = 100;
constexpr int kSamples = 9;
// A lookup and a page through the DAO cost at most this many times the engine's own.
constexpr double kGoal = 1.3;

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

// The engine alone: the sqlite3 C API on the plaintext copy, each statement prepared once and
// reset between calls, every column of the answer read (text as the engine's UTF-8 bytes).
class PlainPeer
{
public:
    explicit PlainPeer(const QString &path)
    {
        sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READONLY, nullptr);
        // The page cache our read-only connection keeps, so both sides hold the same in memory.
        sqlite3_exec(m_db, "PRAGMA cache_size = -8192", nullptr, nullptr, nullptr);
        sqlite3_prepare_v2(m_db,
                           "SELECT id, library_id, library_name, video_id, name, cover, overview, group_index, "
                           "group_name, play_index, index_name, position, duration, update_date FROM c_video_history "
                           "WHERE library_id = ? AND video_id = ? LIMIT 1",
                           -1, &m_lookup, nullptr);
        sqlite3_prepare_v2(m_db,
                           "SELECT id, library_id, library_name, video_id, name, cover, overview, group_index, "
                           "group_name, play_index, index_name, position, duration, update_date FROM c_video_history "
                           "ORDER BY update_date DESC, id DESC LIMIT 20 OFFSET ?",
                           -1, &m_page, nullptr);
    }
    ~PlainPeer()
    {
        sqlite3_finalize(m_lookup);
        sqlite3_finalize(m_page);
        sqlite3_close_v2(m_db);
    }
    bool isValid() const { return m_lookup && m_page; }

    // Rows found.
    int lookup(int library, const QByteArray &videoId)
    {
        sqlite3_bind_int64(m_lookup, 1, library);
        sqlite3_bind_text(m_lookup, 2, videoId.constData(), int(videoId.size()), SQLITE_STATIC);
        const int rows = readAll(m_lookup);
        sqlite3_reset(m_lookup);
        sqlite3_clear_bindings(m_lookup);
        return rows;
    }
    int page(qint64 offset)
    {
        sqlite3_bind_int64(m_page, 1, offset);
        const int rows = readAll(m_page);
        sqlite3_reset(m_page);
        sqlite3_clear_bindings(m_page);
        return rows;
    }
    qint64 checksum() const { return m_sum; }

private:
    int readAll(sqlite3_stmt *st)
    {
        int rows = 0;
        while (sqlite3_step(st) == SQLITE_ROW) {
            ++rows;
            for (int c = 0; c < 14; ++c) {
                if (sqlite3_column_type(st, c) == SQLITE_TEXT)
                    m_sum += sqlite3_column_bytes(st, c) + *sqlite3_column_text(st, c);
                else
                    m_sum += sqlite3_column_int64(st, c);
            }
        }
        return rows;
    }
    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_lookup = nullptr;
    sqlite3_stmt *m_page = nullptr;
    qint64 m_sum = 0;
};

struct Samples
{
    QList<double> perCallUs;
    double median() const
    {
        QList<double> v = perCallUs;
        std::sort(v.begin(), v.end());
        const qsizetype n = v.size();
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    }
    double min() const { return *std::min_element(perCallUs.begin(), perCallUs.end()); }
    double max() const { return *std::max_element(perCallUs.begin(), perCallUs.end()); }
};

// Mean microseconds per call of `calls` runs of `call`.
template<typename Call>
double timeCalls(int calls, Call call)
{
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < calls; ++i)
        call(i);
    return static_cast<double>(t.nsecsElapsed()) / 1e3 / calls;
}

// Like timeCalls() for calls that are awaited; `call(i)` answers whether call i gave the right rows.
template<typename Call>
QCoro::Task<double> timeAwaited(int calls, Call call, bool &failed)
{
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < calls; ++i) {
        auto task = call(i);
        failed |= !co_await std::move(task);
    }
    co_return static_cast<double>(t.nsecsElapsed()) / 1e3 / calls;
}

void printRow(const char *what, const Samples &ours, const Samples &peer, double goal)
{
    const double ratio = ours.median() / peer.median();
    std::printf("%-32s %8.1f us (%6.1f-%6.1f) %8.1f us (%6.1f-%6.1f) %6.2fx  goal <= %.1fx: %s\n", what, ours.median(),
                ours.min(), ours.max(), peer.median(), peer.min(), peer.max(), ratio, goal,
                ratio <= goal ? "met" : "NOT met");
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
        // The encrypted file's page size (SQLCipher 3 writes 1024-byte pages) and journal, so both
        // files have the same layout and the same cost of starting a read.
        plain.exec(u"PRAGMA page_size = 1024"_s);
        plain.scalar(u"PRAGMA journal_mode = WAL"_s);
        plain.exec(kSchema);
        fill(plain);
    }

    PlainPeer peer(plainPath);
    if (!peer.isValid()) {
        std::fprintf(stderr, "plaintext copy does not open\n");
        return 1;
    }

    // The same random items and pages for both sides.
    QList<int> items;
    for (int i = 0; i < kLookups; ++i)
        items << QRandomGenerator::global()->bounded(kRows);
    QList<QByteArray> itemIds;
    for (int i : std::as_const(items))
        itemIds << "item-" + QByteArray::number(i);
    QList<int> pages;
    for (int i = 0; i < kPages; ++i)
        pages << QRandomGenerator::global()->bounded(kRows / 20);

    QList<QString> itemTexts;
    for (const QByteArray &id : std::as_const(itemIds))
        itemTexts << QString::fromLatin1(id);

    const VideoHistoryDao dao = db.videoHistoryDao();
    bool failed = false;
    // Each call starts before the query is issued and ends when its rows are in the caller's hands;
    // ours are awaited one after another inside one coroutine, as the UI awaits them.
    const auto oursLookup = [&] {
        return QCoro::waitFor(timeAwaited(
            kLookups,
            [&](int n) -> QCoro::Task<bool> {
                auto task = dao.findHistory(1 + items.at(n) % kLibraries, itemTexts.at(n));
                const auto r = co_await std::move(task);
                co_return r.ok() && r.value();
            },
            failed));
    };
    const auto oursPage = [&] {
        return QCoro::waitFor(timeAwaited(
            kPages,
            [&](int n) -> QCoro::Task<bool> {
                auto task = dao.queryHistoryPage(pages.at(n));
                const auto r = co_await std::move(task);
                co_return r.ok() && r.value().size() == 20;
            },
            failed));
    };
    const auto peerLookup = [&] {
        return timeCalls(kLookups,
                         [&](int n) { failed |= peer.lookup(1 + items.at(n) % kLibraries, itemIds.at(n)) != 1; });
    };
    const auto peerPage = [&] {
        return timeCalls(kPages, [&](int n) { failed |= peer.page(qint64(pages.at(n)) * 20) != 20; });
    };

    // One untimed round warms both sides' caches; then the sides take turns, each first in every
    // other sample.
    oursLookup();
    peerLookup();
    oursPage();
    peerPage();
    Samples lookupOurs, lookupPeer, pageOurs, pagePeer;
    for (int s = 0; s < kSamples; ++s) {
        if (s % 2 == 0) {
            lookupOurs.perCallUs << oursLookup();
            lookupPeer.perCallUs << peerLookup();
            pageOurs.perCallUs << oursPage();
            pagePeer.perCallUs << peerPage();
        } else {
            lookupPeer.perCallUs << peerLookup();
            lookupOurs.perCallUs << oursLookup();
            pagePeer.perCallUs << peerPage();
            pageOurs.perCallUs << oursPage();
        }
    }
    if (failed) {
        std::fprintf(stderr, "a lookup or page gave the wrong rows\n");
        return 1;
    }

    std::printf("%d samples of %d lookups and %d pages; median per call (min-max of the samples)\n", kSamples, kLookups,
                kPages);
    std::printf("%-32s %28s %28s %7s\n", "statement", "encrypted, through the DAO", "sqlite3 C API, plaintext",
                "ratio");
    printRow("history lookup (library, item)", lookupOurs, lookupPeer, kGoal);
    printRow("history page (20 rows, random)", pageOurs, pagePeer, kGoal);
    std::printf("(the DAO figure is the whole awaited call; the C API figure is bind, step, read every column,\n"
                " reset, with statements prepared once; checksum %lld)\n",
                static_cast<long long>(peer.checksum()));
    return 0;
}
