#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <optional>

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

    // Opens (creating when `create`) the file; no key is applied yet.
    bool open(const QString &path, bool create);
    // Applies a raw 256-bit key given as 64 hex digits. Nothing is read before the first query.
    bool setRawKey(const QByteArray &hexKey);
    void close();
    bool isOpen() const { return m_db != nullptr; }

    // The SQLCipher version, empty when the linked library is not SQLCipher.
    QString cipherVersion();

    bool exec(const QString &sql);
    SqliteStatement prepare(const QString &sql);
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
    void setError(const QString &context);

private:
    sqlite3 *m_db = nullptr;
    QString m_lastError;
    int m_lastErrorCode = 0;
};
