/*
 * Reads and writes the rows of c_library and the last folder kept for each library. Each query or
 * change hands a lambda to the executor: queries go through read(), changes through run(), and the
 * arguments are captured by value because the work may run later on the database thread. Row
 * mapping rests on one column order shared by columns(), readRow(), values() and the SQL texts.
 * For updates and deletes, a failed result means an SQL error, while a false value means that no
 * row was changed.
 */
#include "core/db/librarydao.h"

#include "core/db/dbexecutor.h"
#include "core/db/dbquery.h"

#include <QJsonDocument>

using namespace Qt::StringLiterals;

namespace {

// A null QString becomes SQL NULL, while an empty but non-null one stays an empty text.
QVariant nullable(const QString &s)
{
    return s.isNull() ? QVariant() : QVariant(s);
}

QVariant nullable(const std::optional<qint64> &v)
{
    return v ? QVariant::fromValue(*v) : QVariant();
}

// Keeps NULL apart from 0, which toLongLong() alone would merge.
std::optional<qint64> optionalInt(const SqliteStatement &st, int c)
{
    return st.isNull(c) ? std::nullopt : std::optional<qint64>(st.value(c).toLongLong());
}

// Column order as in columns().
LibraryRow readRow(const SqliteStatement &st)
{
    LibraryRow r;
    r.id = optionalInt(st, 0);
    r.name = st.text(1);
    r.url = st.text(2);
    r.type = st.value(3).toInt();
    r.account = st.text(4);
    r.password = st.text(5);
    r.header = st.text(6);
    r.extend = st.text(7);
    // NULL flags get defaults: main and search count as on, adult as off. A stored 0 stays 0.
    r.isMain = st.isNull(8) ? 1 : st.value(8).toInt();
    r.isSearch = st.isNull(9) ? 1 : st.value(9).toInt();
    r.isAdult = st.isNull(10) ? 0 : st.value(10).toInt();
    r.userAgent = st.text(11);
    r.sortIndex = optionalInt(st, 12);
    return r;
}

// Values for name .. sort_index, in column order.
QVariantList values(const LibraryRow &r)
{
    // The id is left out of the list, so the same twelve values serve both statements:
    // insertLibrary() puts the id in front, updateLibrary() adds it at the end for the WHERE
    // clause.
    return {r.name,
            r.url,
            r.type,
            nullable(r.account),
            nullable(r.password),
            nullable(r.header),
            nullable(r.extend),
            r.isMain,
            r.isSearch,
            r.isAdult,
            nullable(r.userAgent),
            nullable(r.sortIndex)};
}

DbResult<QList<LibraryRow>> queryRows(SqliteConnection &db, const QString &sql, const QVariantList &args)
{
    // The leading :: picks the template from dbquery.h; without it the name would find this
    // namespace's own function.
    return ::queryRows<LibraryRow>(db, sql, args, readRow);
}

DbResult<std::optional<LibraryRow>> firstRow(SqliteConnection &db, const QString &sql, const QVariantList &args)
{
    return ::firstRow<LibraryRow>(db, sql, args, readRow);
}

// Built once: the statement cache finds its statements by their text.
const QString kAll = u"SELECT "_s + LibraryDao::columns() + u" FROM c_library ORDER BY sort_index ASC"_s;
const QString kById = u"SELECT "_s + LibraryDao::columns() + u" FROM c_library WHERE id = ?"_s;
const QString kByUrlAndAccount = u"SELECT "_s + LibraryDao::columns()
                                 + u" FROM c_library WHERE url = ? AND account = ?"_s;
const QString kByUrl = u"SELECT "_s + LibraryDao::columns() + u" FROM c_library WHERE url = ?"_s;
// Extends the text above, so the constant it uses has to be defined earlier in this file; the type
// is bound last.
const QString kByTypeUrlAndAccount = kByUrlAndAccount + u" AND type = ?"_s;
const QString kByTypeAndUrl = kByUrl + u" AND type = ?"_s;
// One placeholder for each of the thirteen names in columns(); a new column needs one more here
// and a place in kUpdate, readRow() and values().
const QString kInsert = u"INSERT INTO c_library ("_s + LibraryDao::columns()
                        + u") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"_s;
const QString kSetSortIndex = u"UPDATE c_library SET sort_index = ? WHERE id = ?"_s;
const QString kDelete = u"DELETE FROM c_library WHERE id = ?"_s;
const QString kUpdate = u"UPDATE c_library SET name = ?, url = ?, type = ?, account = ?, password = ?, header = ?, "
                        "extend = ?, is_main = ?, is_search = ?, is_adult = ?, user_agent = ?, sort_index = ? "
                        "WHERE id = ?"_s;
const QString kUpdateExtend = u"UPDATE c_library SET extend = ? WHERE id = ?"_s;
const QString kUpdateAccount = u"UPDATE c_library SET account = ? WHERE id = ?"_s;
const QString kLastFolder = u"SELECT last_path FROM c_library_folder WHERE library_id = ?"_s;
// Selecting from c_library means an unknown id inserts nothing, so no folder is kept for a library
// that does not exist. The path is bound first, the id second.
const QString kSaveLastFolder = u"INSERT OR REPLACE INTO c_library_folder (library_id, last_path) SELECT id, ? "
                                "FROM c_library WHERE id = ?"_s;
const QString kUpdatePassword = u"UPDATE c_library SET password = ? WHERE id = ?"_s;

} // namespace

QVariantMap LibraryRow::toMap() const
{
    return {{u"id"_s, nullable(id)},
            {u"name"_s, name},
            {u"url"_s, url},
            {u"type"_s, type},
            {u"account"_s, nullable(account)},
            {u"password"_s, nullable(password)},
            {u"header"_s, nullable(header)},
            {u"extend"_s, nullable(extend)},
            {u"is_main"_s, isMain},
            {u"is_search"_s, isSearch},
            {u"is_adult"_s, isAdult},
            {u"user_agent"_s, nullable(userAgent)},
            {u"sort_index"_s, nullable(sortIndex)}};
}

LibraryDao::LibraryDao(std::shared_ptr<DbExecutor> executor)
    : m_executor(std::move(executor))
{
}

QString LibraryDao::columns()
{
    return u"id, name, url, type, account, password, header, extend, is_main, is_search, is_adult, user_agent, "
           "sort_index"_s;
}

// Rows whose sort_index is NULL come first, as SQLite sorts NULL below numbers.
QCoro::Task<DbResult<QList<LibraryRow>>> LibraryDao::queryAllLibraries() const
{
    return m_executor->read<QList<LibraryRow>>([](SqliteConnection &db) { return queryRows(db, kAll, {}); });
}

QCoro::Task<DbResult<std::optional<LibraryRow>>> LibraryDao::getLibraryById(qint64 id) const
{
    // Counted before the read is issued, so failed reads count too.
    m_executor->countCall(kByIdCall);
    return m_executor->read<std::optional<LibraryRow>>([id](SqliteConnection &db) {
        return firstRow(db, kById, {id});
    });
}

QCoro::Task<DbResult<std::optional<LibraryRow>>> LibraryDao::findLibraryByUrl(QString url, QString account) const
{
    return m_executor->read<std::optional<LibraryRow>>([url, account](SqliteConnection &db) {
        // Without an account the URL alone decides, so a row with any account can match.
        if (!account.isEmpty())
            return firstRow(db, kByUrlAndAccount, {url, account});
        return firstRow(db, kByUrl, {url});
    });
}

QCoro::Task<DbResult<std::optional<LibraryRow>>> LibraryDao::findLibraryOfType(QString url, QString account,
                                                                               int type) const
{
    return m_executor->read<std::optional<LibraryRow>>([url, account, type](SqliteConnection &db) {
        if (!account.isEmpty())
            return firstRow(db, kByTypeUrlAndAccount, {url, account, type});
        return firstRow(db, kByTypeAndUrl, {url, type});
    });
}

QCoro::Task<DbResult<LibraryRow>> LibraryDao::insertLibrary(LibraryRow row) const
{
    // The row is a copy owned by the job, mutable so that the new id and sort index can be filled
    // in and returned.
    return m_executor->run<LibraryRow>([row](SqliteConnection &db) mutable -> DbResult<LibraryRow> {
        if (!db.exec(u"BEGIN IMMEDIATE"_s))
            return DbResult<LibraryRow>::failure(db.lastError());
        QVariantList args = values(row);
        args.prepend(QVariant()); // id: assigned by SQLite
        if (db.runCached(kInsert, args) < 0) {
            // Saved first, since the ROLLBACK may change lastError().
            const QString error = db.lastError();
            db.exec(u"ROLLBACK"_s);
            return DbResult<LibraryRow>::failure(error);
        }
        row.id = db.lastInsertRowId();
        // A new row sorts by its own id, whatever sortIndex the caller gave: id 7 gets sort_index
        // 7. Both statements share one transaction, so no row is left with the caller's index.
        row.sortIndex = row.id;
        if (db.runCached(kSetSortIndex, {*row.sortIndex, *row.id}) < 0 || !db.exec(u"COMMIT"_s)) {
            const QString error = db.lastError();
            db.exec(u"ROLLBACK"_s);
            return DbResult<LibraryRow>::failure(error);
        }
        return row;
    });
}

QCoro::Task<DbResult<bool>> LibraryDao::updateLibrary(LibraryRow row) const
{
    return m_executor->run<bool>([row](SqliteConnection &db) -> DbResult<bool> {
        // A row without an id cannot be addressed, so it answers false without touching the
        // database.
        if (!row.id)
            return false;
        QVariantList args = values(row);
        args << *row.id;
        // Negative means an error, 0 that no row has this id.
        const qint64 changed = db.runCached(kUpdate, args);
        if (changed < 0)
            return DbResult<bool>::failure(db.lastError());
        return changed > 0;
    });
}

QCoro::Task<DbResult<bool>> LibraryDao::updateLibraryExtend(qint64 id, QString extend) const
{
    return m_executor->run<bool>([id, extend](SqliteConnection &db) -> DbResult<bool> {
        const qint64 changed = db.runCached(kUpdateExtend, {extend, id});
        if (changed < 0)
            return DbResult<bool>::failure(db.lastError());
        return changed > 0;
    });
}

QCoro::Task<DbResult<bool>> LibraryDao::mergeLibraryState(qint64 id, std::optional<QString> account,
                                                          std::optional<QString> password, QJsonObject extendSet,
                                                          QStringList extendRemove) const
{
    return m_executor->run<bool>([id, account, password, extendSet,
                                  extendRemove](SqliteConnection &db) -> DbResult<bool> {
        // Taking the write lock before the read keeps another connection from changing `extend`
        // between reading and writing it back.
        if (!db.exec(u"BEGIN IMMEDIATE"_s))
            return DbResult<bool>::failure(db.lastError());
        const auto rollback = [&db]() {
            const QString error = db.lastError();
            db.exec(u"ROLLBACK"_s);
            return DbResult<bool>::failure(error);
        };
        const DbResult<std::optional<LibraryRow>> stored = firstRow(db, kById, {id});
        if (!stored.ok())
            return rollback();
        if (!stored.value()) {
            db.exec(u"ROLLBACK"_s);
            return false;
        }
        const QJsonDocument doc = QJsonDocument::fromJson(stored.value()->extend.toUtf8());
        // Text that is empty, malformed or not a JSON object counts as an empty object, and is
        // then overwritten.
        QJsonObject extend = doc.isObject() ? doc.object() : QJsonObject();
        // Removal comes before setting, so a key in both lists ends up with its new value: stored
        // {a:1, b:2}, remove a and b, set b:3 gives {b:3}.
        for (const QString &key : extendRemove)
            extend.remove(key);
        for (auto it = extendSet.begin(); it != extendSet.end(); ++it)
            extend.insert(it.key(), it.value());
        const QString text = QString::fromUtf8(QJsonDocument(extend).toJson(QJsonDocument::Compact));
        if (db.runCached(kUpdateExtend, {text, id}) < 0)
            return rollback();
        // An unset optional leaves the column alone; a set but empty text is written.
        if (account && db.runCached(kUpdateAccount, {*account, id}) < 0)
            return rollback();
        if (password && db.runCached(kUpdatePassword, {*password, id}) < 0)
            return rollback();
        if (!db.exec(u"COMMIT"_s))
            return rollback();
        return true;
    });
}

QCoro::Task<DbResult<std::optional<QString>>> LibraryDao::lastFolder(qint64 id) const
{
    // The optional is empty when no folder was saved for this id.
    return m_executor->read<std::optional<QString>>([id](SqliteConnection &db) {
        return ::firstRow<QString>(db, kLastFolder, {id}, [](const SqliteStatement &st) { return st.text(0); });
    });
}

QCoro::Task<DbResult<bool>> LibraryDao::saveLastFolder(qint64 id, QString path) const
{
    return m_executor->run<bool>([id, path](SqliteConnection &db) -> DbResult<bool> {
        const qint64 changed = db.runCached(kSaveLastFolder, {path, id});
        if (changed < 0)
            return DbResult<bool>::failure(db.lastError());
        // False when the library does not exist, see kSaveLastFolder.
        return changed > 0;
    });
}

QCoro::Task<DbResult<bool>> LibraryDao::deleteLibrary(qint64 id) const
{
    return m_executor->run<bool>([id](SqliteConnection &db) -> DbResult<bool> {
        const qint64 changed = db.runCached(kDelete, {id});
        if (changed < 0)
            return DbResult<bool>::failure(db.lastError());
        return changed > 0;
    });
}
