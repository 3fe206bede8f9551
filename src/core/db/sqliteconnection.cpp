// SQLCipher's header only declares the key functions when the codec is announced.
#define SQLITE_HAS_CODEC 1
#include <sqlcipher/sqlite3.h>

#include "core/db/sqliteconnection.h"

#include "core/platform/privatefiles.h"

using namespace Qt::StringLiterals;

// The source is left with a null handle, so only one object finalizes the statement.
SqliteStatement::SqliteStatement(SqliteStatement &&other) noexcept
    : m_stmt(std::exchange(other.m_stmt, nullptr))
    , m_db(other.m_db)
{
}

SqliteStatement &SqliteStatement::operator=(SqliteStatement &&other) noexcept
{
    // Without this test a self-assignment would finalize the handle and then keep the dead
    // pointer.
    if (this != &other) {
        if (m_stmt)
            sqlite3_finalize(m_stmt);
        m_stmt = std::exchange(other.m_stmt, nullptr);
        m_db = other.m_db;
    }
    return *this;
}

SqliteStatement::~SqliteStatement()
{
    if (m_stmt)
        sqlite3_finalize(m_stmt);
}

bool SqliteStatement::bind(int index, const QVariant &value)
{
    int rc = SQLITE_OK;
    // Qt's QVariant::isNull does not look inside a string: a variant that wraps a null QString
    // goes on to the default case and is bound as empty text. To store NULL, pass an empty
    // QVariant.
    if (value.isNull() || !value.isValid()) {
        rc = sqlite3_bind_null(m_stmt, index);
    } else {
        switch (value.metaType().id()) {
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::ULongLong:
            rc = sqlite3_bind_int64(m_stmt, index, value.toLongLong());
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            rc = sqlite3_bind_double(m_stmt, index, value.toDouble());
            break;
        case QMetaType::QByteArray: {
            const QByteArray b = value.toByteArray();
            // SQLITE_TRANSIENT makes SQLite copy the bytes at once, which it must, as `b` is
            // destroyed at the end of this case while the binding lives until the statement has
            // run.
            rc = sqlite3_bind_blob64(m_stmt, index, b.constData(), static_cast<sqlite3_uint64>(b.size()),
                                     SQLITE_TRANSIENT);
            break;
        }
        default: {
            const QByteArray t = value.toString().toUtf8();
            // The length is in UTF-8 bytes, not characters, and it is given outright, so text is
            // not cut at an embedded zero character.
            rc = sqlite3_bind_text64(m_stmt, index, t.constData(), static_cast<sqlite3_uint64>(t.size()),
                                     SQLITE_TRANSIENT, SQLITE_UTF8);
            break;
        }
        }
    }
    return rc == SQLITE_OK;
}

bool SqliteStatement::bindAll(const QVariantList &values)
{
    // SQLite counts parameters from 1, so values.at(0) goes to the first placeholder. More values
    // than placeholders fail; with fewer, the remaining placeholders keep what they had, which is
    // NULL in a fresh or reset statement.
    for (int i = 0; i < values.size(); ++i) {
        if (!bind(i + 1, values.at(i)))
            return false;
    }
    return true;
}

void SqliteStatement::reset()
{
    // sqlite3_reset leaves the bindings in place, hence the second call. Its result only repeats
    // the error of the last step, so it is not looked at.
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
}

SqliteStatement::Step SqliteStatement::step()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return Step::Row;
    if (rc == SQLITE_DONE)
        return Step::Done;
    // Everything else lands here, a lock timeout and a broken constraint alike. The code and
    // message stay on the connection, where setError() picks them up if it is called before
    // another SQLite call.
    return Step::Error;
}

int SqliteStatement::columnCount() const
{
    return sqlite3_column_count(m_stmt);
}

QString SqliteStatement::columnName(int column) const
{
    return QString::fromUtf8(sqlite3_column_name(m_stmt, column));
}

QVariant SqliteStatement::value(int column) const
{
    // SQLite types each stored value, not the column, so the same column may give a qint64 in one
    // row and a QString in the next.
    switch (sqlite3_column_type(m_stmt, column)) {
    case SQLITE_INTEGER:
        return QVariant::fromValue<qint64>(sqlite3_column_int64(m_stmt, column));
    case SQLITE_FLOAT:
        return sqlite3_column_double(m_stmt, column);
    case SQLITE_BLOB: {
        const void *data = sqlite3_column_blob(m_stmt, column);
        // A deep copy, because SQLite's buffer is only good until the next step, reset or type
        // conversion.
        return QByteArray(static_cast<const char *>(data), sqlite3_column_bytes(m_stmt, column));
    }
    case SQLITE_NULL:
        return {};
    default:
        return text(column);
    }
}

QString SqliteStatement::text(int column) const
{
    const unsigned char *t = sqlite3_column_text(m_stmt, column);
    // SQL NULL gives a null QString, while stored empty text gives an empty one that is not null.
    if (!t)
        return {};
    return QString::fromUtf8(reinterpret_cast<const char *>(t), sqlite3_column_bytes(m_stmt, column));
}

bool SqliteStatement::isNull(int column) const
{
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

CachedStatement::CachedStatement(CachedStatement &&other) noexcept
    : m_statement(std::exchange(other.m_statement, nullptr))
    , m_busy(std::exchange(other.m_busy, nullptr))
    , m_owned(std::move(other.m_owned))
{
    // A handle with its own statement points into itself. After the move that pointer would still
    // lead into the source object, so it is turned to this object's copy.
    if (m_statement == &other.m_owned)
        m_statement = &m_owned;
}

CachedStatement::~CachedStatement()
{
    // The mark is null for a handle that was moved from or that owns its statement, which m_owned
    // then finalizes. For a cached one the entry must still exist here, so the handle has to go
    // before the connection is closed.
    if (m_busy) {
        m_statement->reset();
        *m_busy = false;
    }
}

SqliteConnection::~SqliteConnection()
{
    close();
}

bool SqliteConnection::open(const QString &path, bool create)
{
    if (create) {
        // SQLite creates files 0644, and its journal and WAL files with the mode of the database.
        PrivateFiles::restrictFile(path);
        PrivateFiles::restrictIfPresent(path + u"-wal"_s);
        PrivateFiles::restrictIfPresent(path + u"-shm"_s);
    }
    // Without the create flag a missing file is an error instead of a new empty database.
    return openWithFlags(path, SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0));
}

bool SqliteConnection::openReadOnly(const QString &path)
{
    return openWithFlags(path, SQLITE_OPEN_READONLY);
}

void SqliteConnection::setBusyTimeout(int ms)
{
    if (m_db)
        sqlite3_busy_timeout(m_db, ms);
}

bool SqliteConnection::openWithFlags(const QString &path, int flags)
{
    // Reopening an object that is already open drops the old connection and its cached statements
    // first.
    close();
    flags |= SQLITE_OPEN_FULLMUTEX;
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &m_db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually hands out a handle even when opening fails, and the message must be read
        // from it before close() discards it. The code is set from `rc` afterwards because
        // setError() leaves it alone when there is no handle.
        setError(u"open"_s);
        close();
        m_lastErrorCode = rc;
        return false;
    }
    sqlite3_extended_result_codes(m_db, 1);
    sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
    return true;
}

bool SqliteConnection::setRawKey(const QByteArray &hexKey)
{
    // The x'…' form hands SQLCipher the key bytes directly, without its passphrase derivation.
    const QByteArray blob = "x'" + hexKey + "'";
    // Success does not mean the key is right: a wrong one shows at the first query, as
    // lastErrorIsNotADatabase(). With 64 hex digits the text passed is 67 bytes long.
    if (sqlite3_key(m_db, blob.constData(), static_cast<int>(blob.size())) != SQLITE_OK) {
        setError(u"key"_s);
        return false;
    }
    return true;
}

void SqliteConnection::close()
{
    // Statements belong to their connection: none may outlive it or reach a later one.
    m_cache.clear();
    if (m_db) {
        // If a caller still holds a statement, the v2 form puts off the real close until that
        // statement is finalized, where sqlite3_close would refuse.
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
}

QString SqliteConnection::cipherVersion()
{
    const auto v = scalar(u"PRAGMA cipher_version"_s);
    return v ? v->toString() : QString();
}

bool SqliteConnection::exec(const QString &sql)
{
    char *message = nullptr;
    // The text may hold several statements. They run in order up to the first that fails, and
    // outside a transaction the earlier ones stay in effect.
    const int rc = sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        m_lastErrorCode = rc;
        m_lastError = QString::fromUtf8(message ? message : sqlite3_errstr(rc)) + u" ("_s + sql.simplified().left(80)
                      + u')';
        sqlite3_free(message);
        return false;
    }
    return true;
}

SqliteStatement SqliteConnection::prepare(const QString &sql)
{
    sqlite3_stmt *stmt = nullptr;
    const QByteArray utf8 = sql.toUtf8();
    // Only the first statement in the text is compiled. Blank text compiles to a null handle, so
    // the result is invalid although no error is recorded.
    if (sqlite3_prepare_v2(m_db, utf8.constData(), static_cast<int>(utf8.size()), &stmt, nullptr) != SQLITE_OK) {
        setError(sql.simplified().left(80));
        return {};
    }
    return SqliteStatement(stmt, m_db);
}

std::optional<QVariant> SqliteConnection::scalar(const QString &sql, const QVariantList &args)
{
    SqliteStatement st = prepare(sql);
    if (!st.isValid() || !st.bindAll(args))
        return std::nullopt;
    switch (st.step()) {
    case SqliteStatement::Step::Row:
        // A NULL in the column comes back as a null QVariant inside the optional, which differs
        // from the nullopt given for no row.
        return st.value(0);
    case SqliteStatement::Step::Done:
        return std::nullopt;
    case SqliteStatement::Step::Error:
        setError(sql.simplified().left(80));
        return std::nullopt;
    }
    return std::nullopt;
}

CachedStatement SqliteConnection::cached(const QString &sql)
{
    CachedStatement handle;
    auto it = m_cache.find(sql);
    // A busy entry cannot be shared: binding or resetting it would break the loop that is still
    // stepping through it.
    if (it != m_cache.end() && !it->second->busy) {
        handle.m_statement = &it->second->statement;
        handle.m_busy = &it->second->busy;
        it->second->busy = true;
        return handle;
    }
    SqliteStatement st = prepare(sql);
    if (!st.isValid())
        return handle;
    if (it == m_cache.end()) {
        // With 32 entries of which 3 are busy, 29 are erased and the new one makes 4. Busy entries
        // must stay, as live handles point into them.
        if (m_cache.size() >= size_t(kStatementCacheSize)) {
            // Rarely reached (the queries are a fixed set): start over, keeping statements in use.
            for (auto e = m_cache.begin(); e != m_cache.end();)
                e = e->second->busy ? std::next(e) : m_cache.erase(e);
        }
        // Still full when every entry is in use; the new statement then stays outside the cache.
        if (m_cache.size() < size_t(kStatementCacheSize)) {
            auto entry = std::make_unique<CacheEntry>();
            entry->statement = std::move(st);
            entry->busy = true;
            // These addresses hold after the move into the map, since the unique_ptr moves and not
            // the entry it points to.
            handle.m_statement = &entry->statement;
            handle.m_busy = &entry->busy;
            m_cache.emplace(sql, std::move(entry));
            return handle;
        }
    }
    // The cached statement is in use further up the stack: this use gets one of its own.
    handle.m_owned = std::move(st);
    handle.m_statement = &handle.m_owned;
    return handle;
}

qint64 SqliteConnection::runToEnd(SqliteConnection &db, SqliteStatement &st, const QString &sql,
                                  const QVariantList &args)
{
    if (!st.bindAll(args)) {
        db.setError(sql.simplified().left(80));
        return -1;
    }
    SqliteStatement::Step s = st.step();
    // Rows are thrown away, but the statement must be stepped until done for all of its work to
    // happen.
    while (s == SqliteStatement::Step::Row)
        s = st.step();
    if (s == SqliteStatement::Step::Error) {
        db.setError(sql.simplified().left(80));
        return -1;
    }
    // SQLite counts the last INSERT, UPDATE or DELETE that finished, so after another kind of
    // statement this number is left over from an earlier one.
    return db.changes();
}

qint64 SqliteConnection::run(const QString &sql, const QVariantList &args)
{
    SqliteStatement st = prepare(sql);
    if (!st.isValid())
        return -1;
    return runToEnd(*this, st, sql, args);
}

qint64 SqliteConnection::runCached(const QString &sql, const QVariantList &args)
{
    CachedStatement st = cached(sql);
    if (!st.isValid())
        return -1;
    // The count or the error is taken before `st` goes out of scope and resets the statement.
    return runToEnd(*this, *st, sql, args);
}

qint64 SqliteConnection::lastInsertRowId() const
{
    // Read this before the next insert on the connection, which replaces it.
    return sqlite3_last_insert_rowid(m_db);
}

int SqliteConnection::changes() const
{
    return sqlite3_changes(m_db);
}

bool SqliteConnection::lastErrorIsNotADatabase() const
{
    return (m_lastErrorCode & 0xff) == SQLITE_NOTADB;
}

bool SqliteConnection::lastErrorIsBusy() const
{
    // Extended codes keep the basic code in their low byte: SQLITE_BUSY_SNAPSHOT is 517, and 517 &
    // 0xff is 5, SQLITE_BUSY.
    const int code = m_lastErrorCode & 0xff;
    return code == SQLITE_BUSY || code == SQLITE_LOCKED;
}

void SqliteConnection::clearError()
{
    m_lastError.clear();
    m_lastErrorCode = 0;
}

void SqliteConnection::setError(const QString &context)
{
    // Without a handle only the text changes; the error code keeps its earlier value.
    if (!m_db) {
        m_lastError = context + u": no connection"_s;
        return;
    }
    m_lastErrorCode = sqlite3_extended_errcode(m_db);
    m_lastError = QString::fromUtf8(sqlite3_errmsg(m_db)) + u" ("_s + context + u')';
}
