#include "core/db/appdatabase.h"

#include "core/log/applogger.h"
#include "core/platform/privatefiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <system_error>

using namespace Qt::StringLiterals;

namespace {

const QString kCreateLibrary = u"CREATE TABLE IF NOT EXISTS c_library (id INTEGER PRIMARY KEY, name TEXT NOT NULL, "
                               "url TEXT NOT NULL, type INTEGER NOT NULL, account TEXT, password TEXT, header TEXT, "
                               "extend TEXT, is_main INTEGER NOT NULL, is_search INTEGER NOT NULL, "
                               "is_adult INTEGER NOT NULL, user_agent TEXT, sort_index INTEGER)"_s;

const QString kCreateHistory =
    u"CREATE TABLE IF NOT EXISTS c_video_history (id INTEGER PRIMARY KEY, library_id INTEGER NOT NULL, "
    "library_name TEXT NOT NULL, video_id TEXT NOT NULL, name TEXT NOT NULL, cover TEXT NOT NULL, "
    "overview TEXT NOT NULL, group_index INTEGER NOT NULL, group_name TEXT NOT NULL, "
    "play_index INTEGER NOT NULL, index_name TEXT NOT NULL, position INTEGER NOT NULL, "
    "duration INTEGER NOT NULL, update_date INTEGER NOT NULL, "
    "FOREIGN KEY(library_id) REFERENCES c_library(id) ON DELETE CASCADE)"_s;

// The folder each folder-tab library was left in, kept apart from the library row, whose extend can
// hold a drive's whole folder-id map that a write per folder change would rewrite. It is created
// at every open, beside whatever the schema version holds: a file without it is read as before.
const QString kCreateLibraryFolder =
    u"CREATE TABLE IF NOT EXISTS c_library_folder (library_id INTEGER PRIMARY KEY, last_path TEXT NOT NULL, "
    "FOREIGN KEY(library_id) REFERENCES c_library(id) ON DELETE CASCADE)"_s;

// Lookup per item (every playback event) and the newest-first history page. Created after the
// upgrade steps so the version-6 table rename cannot carry them off.
const QStringList kIndexes = {
    u"CREATE INDEX IF NOT EXISTS idx_video_history_item ON c_video_history(library_id, video_id)"_s,
    u"CREATE INDEX IF NOT EXISTS idx_video_history_date ON c_video_history(update_date)"_s,
};

bool isPlaintextSqlite(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    return f.read(16) == QByteArray("SQLite format 3\0", 16);
}

bool hasColumn(SqliteConnection &db, const QString &table, const QString &column)
{
    SqliteStatement st = db.prepare(u"PRAGMA table_info("_s + table + u')');
    while (st.isValid() && st.step() == SqliteStatement::Step::Row) {
        if (st.text(1) == column)
            return true;
    }
    return false;
}

QStringList upgradeStatements(int v)
{
    QStringList s;
    if (v < 5)
        s << u"ALTER TABLE qz_library RENAME TO c_library"_s;
    if (v < 3)
        s << u"ALTER TABLE c_library ADD COLUMN user_agent TEXT"_s;
    if (v < 4)
        s << u"ALTER TABLE c_library ADD COLUMN sort_index INTEGER"_s << u"UPDATE c_library SET sort_index = id"_s;
    if (v < 2)
        s << kCreateHistory;
    if (v < 6)
        s << u"DROP TABLE IF EXISTS c_history"_s << kCreateHistory;
    if (v == 6) {
        s << u"ALTER TABLE c_video_history RENAME TO c_video_history_v6"_s << kCreateHistory
          << u"INSERT INTO c_video_history (id, library_id, library_name, video_id, name, cover, overview, "
             "group_index, group_name, play_index, index_name, position, duration, update_date) "
             "SELECT id, library_id, library_name, CAST(video_id AS TEXT), name, cover, overview, group_index, "
             "group_name, play_index, index_name, position, 0, update_date FROM c_video_history_v6"_s
          << u"DROP TABLE IF EXISTS c_video_history_v6"_s;
    }
    return s;
}

// Runs one create or upgrade step in one transaction; the stored version changes only when every
// statement passed.
DbResult<bool> migrateInTransaction(SqliteConnection &db, int from, bool rebuildsTables)
{
    if (!db.exec(u"BEGIN IMMEDIATE"_s))
        return DbResult<bool>::failure(db.lastError());
    auto fail = [&db]() {
        const QString error = db.lastError();
        db.exec(u"ROLLBACK"_s);
        return DbResult<bool>::failure(error);
    };
    QStringList statements;
    if (from == 0) {
        AppLogger::debug(u"数据库执行建表 "_s + QString::number(AppDatabase::kSchemaVersion));
        statements << kCreateLibrary << kCreateHistory;
    } else {
        AppLogger::debug(u"数据库执行表升级 "_s + QString::number(from) + u" => "_s
                         + QString::number(AppDatabase::kSchemaVersion));
        statements = upgradeStatements(from);
    }
    for (const QString &sql : std::as_const(statements)) {
        if (!sql.trimmed().isEmpty() && !db.exec(sql))
            return fail();
    }
    // Versions 2 to 5 and 7 stored history without a duration column.
    if (from > 0 && !hasColumn(db, u"c_video_history"_s, u"duration"_s)
        && !db.exec(u"ALTER TABLE c_video_history ADD COLUMN duration INTEGER"_s))
        return fail();
    for (const QString &sql : kIndexes) {
        if (!db.exec(sql))
            return fail();
    }
    if (rebuildsTables) {
        // Rows the older version accepted stay, even history whose library is gone.
        SqliteStatement check = db.prepare(u"PRAGMA foreign_key_check"_s);
        if (!check.isValid())
            return fail();
        qint64 orphans = 0;
        SqliteStatement::Step step = check.step();
        for (; step == SqliteStatement::Step::Row; step = check.step())
            ++orphans;
        if (step == SqliteStatement::Step::Error) {
            db.setError(u"PRAGMA foreign_key_check"_s);
            return fail();
        }
        if (orphans > 0)
            AppLogger::warning(u"数据库升级保留了 "_s + QString::number(orphans) + u" 条找不到资源库的播放记录"_s);
    }
    if (!db.exec(u"PRAGMA user_version = "_s + QString::number(AppDatabase::kSchemaVersion)) || !db.exec(u"COMMIT"_s))
        return fail();
    return true;
}

DbResult<bool> migrate(SqliteConnection &db, int from)
{
    // Version 6 copies the history into a rebuilt table. Foreign keys are off for that (the pragma
    // has no effect inside a transaction) so rows the older version allowed cannot fail the copy.
    // Other upgrades keep them on: a library table renamed with foreign keys off would leave the
    // history's reference to its old name.
    const bool rebuildsTables = from == 6;
    if (rebuildsTables && !db.exec(u"PRAGMA foreign_keys = OFF"_s))
        return DbResult<bool>::failure(db.lastError());
    const DbResult<bool> result = migrateInTransaction(db, from, rebuildsTables);
    if (rebuildsTables && !db.exec(u"PRAGMA foreign_keys = ON"_s))
        return DbResult<bool>::failure(db.lastError());
    return result;
}

bool removeIfExists(const QString &path)
{
    return !QFile::exists(path) || QFile::remove(path);
}

// Exports a plaintext database into an encrypted copy, checks the copy, then puts it in place of
// the original. On any failure the original stays untouched.
DbResult<bool> encryptInPlace(const QString &path, const QByteArray &hexKey)
{
    const QString tmp = path + u".encrypting"_s;
    removeIfExists(tmp);
    {
        SqliteConnection plain;
        // Attached files inherit the open flags: the encrypted copy must be creatable.
        if (!plain.open(path, true))
            return DbResult<bool>::failure(plain.lastError());
        const auto version = plain.scalar(u"PRAGMA user_version"_s);
        if (!version)
            return DbResult<bool>::failure(plain.lastError());
        PrivateFiles::restrictFile(tmp); // ATTACH would create it with SQLite's 0644
        if (plain.run(u"ATTACH DATABASE ? AS encrypted KEY ?"_s, {tmp, QString::fromLatin1("x'" + hexKey + "'")}) < 0
            || !plain.scalar(u"SELECT sqlcipher_export('encrypted')"_s).has_value()
            || !plain.exec(u"PRAGMA encrypted.user_version = "_s + QString::number(version->toLongLong()))
            || !plain.exec(u"DETACH DATABASE encrypted"_s)) {
            const QString error = plain.lastError();
            plain.close();
            removeIfExists(tmp);
            return DbResult<bool>::failure(u"encrypting the plaintext database failed: "_s + error);
        }
    }
    {
        SqliteConnection check;
        if (!check.open(tmp, false) || !check.setRawKey(hexKey)
            || !check.scalar(u"SELECT count(*) FROM sqlite_master"_s).has_value()) {
            const QString error = check.lastError();
            check.close();
            removeIfExists(tmp);
            return DbResult<bool>::failure(u"the encrypted copy does not read back: "_s + error);
        }
    }
    // The plaintext connection checkpointed and closed; leftovers of it would not match the new file.
    removeIfExists(path + u"-wal"_s);
    removeIfExists(path + u"-shm"_s);
    std::error_code ec;
    std::filesystem::rename(QFile::encodeName(tmp).toStdString(), QFile::encodeName(path).toStdString(), ec);
    if (ec) {
        removeIfExists(tmp);
        return DbResult<bool>::failure(u"replacing the plaintext database failed: "_s
                                       + QString::fromStdString(ec.message()));
    }
    AppLogger::info(u"已将未加密的数据库转换为加密格式"_s);
    return true;
}

// The read-only connection beside the writer, opened once the schema is current. Without it every
// read waits its turn on the database thread.
void openReader(DbExecutor::State &state, const QString &path, const QByteArray &hexKey)
{
    const std::lock_guard lock(state.readerLock);
    SqliteConnection &reader = state.reader;
    if (reader.openReadOnly(path) && reader.setRawKey(hexKey)) {
        // A read on the caller's thread never waits for a lock: it goes to the database thread instead.
        reader.setBusyTimeout(0);
        reader.exec(u"PRAGMA cache_size = -8192"_s);
        if (reader.scalar(u"SELECT count(*) FROM sqlite_master"_s).has_value())
            return;
    }
    AppLogger::warning(u"只读连接不可用，读取改在数据库线程: "_s + reader.lastError());
    reader.close();
}

// Opens the connection with the first key that reads the file; the key's index, or a failure.
DbResult<int> openOnWorker(DbExecutor::State &state, const QString &path, const QList<QByteArray> &hexKeys)
{
    SqliteConnection &db = state.connection;
    {
        const std::lock_guard lock(state.readerLock);
        state.reader.close();
    }
    auto fail = [&](const QString &error) {
        db.close();
        state.open = false;
        state.unavailable = error;
        return DbResult<int>::failure(error);
    };
    if (hexKeys.isEmpty())
        return fail(u"no database key"_s);
    for (const QByteArray &key : hexKeys) {
        if (key.size() != 64)
            return fail(u"database key has the wrong length"_s);
    }
    const QFileInfo info(path);
    if (info.exists() && info.size() > 0 && isPlaintextSqlite(path)) {
        const DbResult<bool> converted = encryptInPlace(path, hexKeys.first());
        if (!converted.ok())
            return fail(converted.error());
    }
    int chosen = -1;
    for (int i = 0; i < hexKeys.size() && chosen < 0; ++i) {
        if (!db.open(path, true) || !db.setRawKey(hexKeys.at(i)))
            return fail(db.lastError());
        // A plain SQLite library would silently write the file in the clear.
        if (db.cipherVersion().isEmpty())
            return fail(u"the SQLite library in use has no encryption (PRAGMA cipher_version gave no answer)"_s);
        if (db.scalar(u"SELECT count(*) FROM sqlite_master"_s).has_value()) {
            chosen = i;
        } else if (!db.lastErrorIsNotADatabase() || i + 1 == hexKeys.size()) {
            return fail(u"cannot read "_s + path + u" (wrong key or damaged file): "_s + db.lastError());
        }
    }
    const auto mode = db.scalar(u"PRAGMA journal_mode = WAL"_s);
    if (!mode || mode->toString().compare(u"wal"_s, Qt::CaseInsensitive) != 0)
        return fail(u"cannot switch to WAL journal: "_s + db.lastError());
    if (!db.exec(u"PRAGMA synchronous = FULL"_s) || !db.exec(u"PRAGMA foreign_keys = ON"_s))
        return fail(db.lastError());
    const auto stored = db.scalar(u"PRAGMA user_version"_s);
    if (!stored)
        return fail(db.lastError());
    const int version = stored->toInt();
    if (version > AppDatabase::kSchemaVersion) {
        AppLogger::warning(u"数据库版本 "_s + QString::number(version) + u" 高于 "_s
                           + QString::number(AppDatabase::kSchemaVersion) + u"，按原样打开"_s);
    } else if (version < AppDatabase::kSchemaVersion) {
        const DbResult<bool> migrated = migrate(db, version);
        if (!migrated.ok())
            return fail(migrated.error());
    }
    if (!db.exec(kCreateLibraryFolder))
        return fail(db.lastError());
    state.open = true;
    state.unavailable.clear();
    openReader(state, path, hexKeys.at(chosen));
    return chosen;
}

} // namespace

QString AppDatabase::fileName()
{
    return u"tavolen.db"_s;
}

AppDatabase::AppDatabase()
    : m_executor(std::make_shared<DbExecutor>())
{
}

AppDatabase::~AppDatabase() = default;

bool AppDatabase::holdsEncryptedData(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() && info.size() > 0 && !isPlaintextSqlite(path);
}

QCoro::Task<DbResult<bool>> AppDatabase::open(QString path, QByteArray hexKey)
{
    auto opening = openWithAnyKey(std::move(path), {std::move(hexKey)});
    const DbResult<int> opened = co_await std::move(opening);
    if (!opened.ok())
        co_return DbResult<bool>::failure(opened.error());
    co_return true;
}

QCoro::Task<DbResult<int>> AppDatabase::openWithAnyKey(QString path, QList<QByteArray> hexKeys)
{
    AppLogger::debug(u"dbPath=> "_s + path);
    m_path = path;
    const auto executor = m_executor;
    auto work = [path, hexKeys](DbExecutor::State &state) { return openOnWorker(state, path, hexKeys); };
    auto task = executor->runOnState<int>(std::move(work));
    const DbResult<int> result = co_await std::move(task);
    m_open = result.ok();
    m_error = result.ok() ? QString() : result.error();
    if (m_open)
        AppLogger::info(u"sqlite数据库地址： "_s + path);
    else
        AppLogger::error(u"db err=> "_s + m_error);
    co_return result;
}

void AppDatabase::close()
{
    if (m_open) {
        m_open = false;
        m_error = u"database closed"_s;
    }
    m_executor->close();
}
