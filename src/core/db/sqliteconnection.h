#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <QHash>

#include <memory>
#include <optional>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

class SqliteConnection;

// One prepared statement; finalized when it goes out of scope.
class SqliteStatement
{
public:
    SqliteStatement() = default;
    SqliteStatement(SqliteStatement &&other) noexcept;
    SqliteStatement &operator=(SqliteStatement &&other) noexcept;
    SqliteStatement(const SqliteStatement &) = delete;
    SqliteStatement &operator=(const SqliteStatement &) = delete;
    ~SqliteStatement();

    bool isValid() const { return m_stmt != nullptr; }

    // Binds by 1-based position: null QVariant → NULL, integers and bools → INTEGER, doubles →
    // REAL, QByteArray → BLOB, everything else as UTF-8 TEXT.
    bool bind(int index, const QVariant &value);
    bool bindAll(const QVariantList &values);

    // Makes the statement ready to run again with new bindings.
    void reset();

    enum class Step { Row, Done, Error };
    Step step();

    int columnCount() const;
    QString columnName(int column) const;
    // INTEGER → qint64, REAL → double, TEXT → QString, BLOB → QByteArray, NULL → null QVariant.
    QVariant value(int column) const;
    // The text form whatever the stored type (an integer becomes its decimal text).
    QString text(int column) const;
    bool isNull(int column) const;

private:
    friend class SqliteConnection;
    SqliteStatement(sqlite3_stmt *stmt, sqlite3 *db)
        : m_stmt(stmt)
        , m_db(db)
    {
    }
    sqlite3_stmt *m_stmt = nullptr;
    sqlite3 *m_db = nullptr;
};

// A statement taken from a connection's cache for one use. When it goes out of scope it is reset
// and its bindings are cleared, so the next user starts from a clean statement and no read stays
// open on an old snapshot.
class CachedStatement
{
public:
    CachedStatement(CachedStatement &&other) noexcept;
    CachedStatement &operator=(CachedStatement &&) = delete;
    CachedStatement(const CachedStatement &) = delete;
    CachedStatement &operator=(const CachedStatement &) = delete;
    ~CachedStatement();

    bool isValid() const { return m_statement && m_statement->isValid(); }
    SqliteStatement *operator->() { return m_statement; }
    SqliteStatement &operator*() { return *m_statement; }

private:
    friend class SqliteConnection;
    CachedStatement() = default;
    SqliteStatement *m_statement = nullptr;
    bool *m_busy = nullptr;  // the cache entry's in-use mark
    SqliteStatement m_owned; // used when the cached one is busy (a nested use) or the cache is full
};

// An owned SQLCipher connection (closed when it goes out of scope). Not shared between threads at
// the same time: the caller serialises use.
class SqliteConnection
{
public:
    SqliteConnection() = default;
    SqliteConnection(const SqliteConnection &) = delete;
    SqliteConnection &operator=(const SqliteConnection &) = delete;
    ~SqliteConnection();

    // How long a statement waits for a lock another connection holds before it fails as busy.
    static constexpr int kBusyTimeoutMs = 5000;

    // How many prepared statements a connection keeps for reuse.
    static constexpr int kStatementCacheSize = 32;

    // Opens (creating when `create`) the file; no key is applied yet. With `create` the file and
    // its journals are made private to the owner first (mode 0600).
    bool open(const QString &path, bool create);
    // Opens an existing file for reading only.
    bool openReadOnly(const QString &path);
    // How long a statement waits for a lock before it fails as busy (0: fails at once).
    void setBusyTimeout(int ms);
    // Applies a raw 256-bit key given as 64 hex digits. Nothing is read before the first query.
    bool setRawKey(const QByteArray &hexKey);
    void close();
    bool isOpen() const { return m_db != nullptr; }

    // The SQLCipher version, empty when the linked library is not SQLCipher.
    QString cipherVersion();

    bool exec(const QString &sql);
    SqliteStatement prepare(const QString &sql);
    // The statement for `sql`, prepared once per connection and reused. Invalid when it does not
    // compile (lastError() says why).
    CachedStatement cached(const QString &sql);
    // Like run(), through the statement cache.
    qint64 runCached(const QString &sql, const QVariantList &args = {});
    // The first column of the first row, or nullopt on error or when there is no row.
    std::optional<QVariant> scalar(const QString &sql, const QVariantList &args = {});
    // Runs a statement with arguments to completion; the number of changed rows, or -1 on error.
    qint64 run(const QString &sql, const QVariantList &args = {});

    qint64 lastInsertRowId() const;
    int changes() const;
    QString lastError() const { return m_lastError; }
    int lastErrorCode() const { return m_lastErrorCode; }
    // The last error said the file is no database: what SQLCipher answers to a wrong key.
    bool lastErrorIsNotADatabase() const;
    // The last error was a lock held elsewhere (busy or locked).
    bool lastErrorIsBusy() const;
    void clearError();
    void setError(const QString &context);

private:
    struct CacheEntry
    {
        SqliteStatement statement;
        bool busy = false;
    };
    bool openWithFlags(const QString &path, int flags);
    static qint64 runToEnd(SqliteConnection &db, SqliteStatement &st, const QString &sql, const QVariantList &args);

    sqlite3 *m_db = nullptr;
    // Finalized before the connection closes; a reopened connection starts with an empty cache.
    struct TextHash
    {
        size_t operator()(const QString &s) const { return qHash(s); }
    };
    std::unordered_map<QString, std::unique_ptr<CacheEntry>, TextHash> m_cache;
    QString m_lastError;
    int m_lastErrorCode = 0;
};
