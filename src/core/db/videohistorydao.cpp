/*
 * Reads and writes the playback history in c_video_history. Each query is a function object handed
 * to the executor, which supplies the connection: lookups go through read, changes through run,
 * and storeAndWait through runAndWait. The helpers at the top turn rows into structs and back by
 * position, so columns(), readRow, values and the SQL texts must agree on one column order.
 * Database failures travel back as a failed DbResult, while a row that is not there is an ordinary
 * result.
 */
#include "core/db/videohistorydao.h"

#include "core/db/dbexecutor.h"
#include "core/db/dbquery.h"
#include "core/log/applogger.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace {

// Column order as in columns().
VideoHistoryRow readRow(const SqliteStatement &st)
{
    VideoHistoryRow r;
    r.id = st.isNull(0) ? std::nullopt : std::optional<qint64>(st.value(0).toLongLong());
    // A NULL in a number column reads as 0 here; only id and duration keep NULL apart, as an unset
    // optional.
    r.libraryId = st.value(1).toLongLong();
    r.libraryName = st.text(2);
    r.videoId = st.text(3); // older versions stored integers here
    r.name = st.text(4);
    r.cover = st.text(5);
    r.overview = st.text(6);
    r.groupIndex = st.value(7).toInt();
    r.groupName = st.text(8);
    r.playIndex = st.value(9).toInt();
    r.indexName = st.text(10);
    r.position = st.value(11).toLongLong();
    r.duration = st.isNull(12) ? std::nullopt : std::optional<qint64>(st.value(12).toLongLong());
    r.updateDate = st.value(13).toLongLong();
    return r;
}

// Values for library_id .. update_date, in column order. NOT NULL text columns get "" for null.
QVariantList values(const VideoHistoryRow &r)
{
    // Binding an empty QVariant would store NULL, and a null QString is likewise made plain empty
    // text before it gets that far.
    auto text = [](const QString &s) { return s.isNull() ? u""_s : s; };
    return {r.libraryId,   text(r.libraryName), text(r.videoId), text(r.name),
            text(r.cover), text(r.overview),    r.groupIndex,    text(r.groupName),
            r.playIndex,   text(r.indexName),   r.position,      QVariant::fromValue<qint64>(r.duration.value_or(0)),
            r.updateDate};
}

DbResult<QList<VideoHistoryRow>> queryRows(SqliteConnection &db, const QString &sql, const QVariantList &args)
{
    // The leading :: picks the global template; without it the name would find this very function,
    // which hides the template.
    return ::queryRows<VideoHistoryRow>(db, sql, args, readRow);
}

DbResult<std::optional<VideoHistoryRow>> firstRow(SqliteConnection &db, const QString &sql, const QVariantList &args)
{
    return ::firstRow<VideoHistoryRow>(db, sql, args, readRow);
}

// Built once: the statement cache finds its statements by their text.
const QString kFindHistory = u"SELECT "_s + VideoHistoryDao::columns()
                             + u" FROM c_video_history WHERE library_id = ? AND video_id = ? LIMIT 1"_s;
const QString kFindById = u"SELECT "_s + VideoHistoryDao::columns() + u" FROM c_video_history WHERE id = ? LIMIT 1"_s;
// Fourteen placeholders: the id, then the thirteen entries of values().
const QString kInsert = u"INSERT INTO c_video_history ("_s + VideoHistoryDao::columns()
                        + u") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"_s;
// The SET list follows values() one for one, and the id comes last, as the fourteenth argument.
const QString kUpdate =
    u"UPDATE c_video_history SET library_id = ?, library_name = ?, video_id = ?, name = ?, cover = ?, "
    "overview = ?, group_index = ?, group_name = ?, play_index = ?, index_name = ?, position = ?, "
    "duration = ?, update_date = ? WHERE id = ?"_s;
// The id settles the order of rows with the same update_date. Without it such rows could change
// places between two queries and show up on two pages or on none.
const QString kPage = u"SELECT "_s + VideoHistoryDao::columns()
                      + u" FROM c_video_history ORDER BY update_date DESC, id DESC LIMIT ? OFFSET ?"_s;
const QString kDelete = u"DELETE FROM c_video_history WHERE id = ?"_s;

// On the database thread: inserts the row (id assigned by SQLite) and answers it with its id.
DbResult<VideoHistoryRow> insertRow(SqliteConnection &db, VideoHistoryRow row)
{
    QVariantList args = values(row);
    // A NULL in the id position lets SQLite choose the id, so an id already set in `row` is
    // ignored.
    args.prepend(QVariant());
    if (db.runCached(kInsert, args) < 0)
        return DbResult<VideoHistoryRow>::failure(db.lastError());
    // Has to be read in this same job, before another insert on the connection replaces it.
    row.id = db.lastInsertRowId();
    return row;
}

// On the database thread: updates the row with the row's id; the rows changed, or -1.
qint64 updateRow(SqliteConnection &db, const VideoHistoryRow &row)
{
    QVariantList args = values(row);
    // The id must be set, since dereferencing an empty optional is undefined; both callers test it
    // first.
    args << *row.id;
    return db.runCached(kUpdate, args);
}

void appendJsonText(QString &out, const QString &text)
{
    // The two strings are paired by position: a line feed is at index 2 in the first, and index 2
    // of the second is n, which gives \n.
    static constexpr QStringView kControls = u"\b\f\n\r\t";
    static constexpr QStringView kControlNames = u"bfnrt";
    out += u'"';
    for (const QChar c : text) {
        if (c == u'"' || c == u'\\') {
            out += u'\\';
            out += c;
        } else if (c.unicode() >= 0x20) {
            // Characters outside ASCII pass through as they are, so the log stays readable.
            out += c;
        } else if (const qsizetype i = kControls.indexOf(c); i >= 0) {
            out += u'\\';
            out += kControlNames[i];
        } else {
            out += u"\\u00"_s + QString::number(c.unicode(), 16).rightJustified(2, u'0');
        }
    }
    out += u'"';
}

// The row as compact JSON with sorted keys (what QJsonDocument writes), built directly: the
// lookup runs on every playback event and the log line must not cost more than the query.
QString rowJson(const VideoHistoryRow &r)
{
    QString out;
    // A guess at the final size that spares most reallocations; escaping can still make the text
    // longer.
    out.reserve(256 + r.cover.size() + r.overview.size() + r.name.size());
    const auto number = [&out](QLatin1StringView key, qint64 v) {
        out += key;
        out += QString::number(v);
    };
    const auto optional = [&out](QLatin1StringView key, const std::optional<qint64> &v) {
        out += key;
        out += v ? QString::number(*v) : u"null"_s;
    };
    const auto text = [&out](QLatin1StringView key, const QString &v) {
        out += key;
        appendJsonText(out, v);
    };
    // Each key brings the punctuation before it, the brace here and a comma in the others. A new
    // field must go in at its alphabetical place to keep the keys sorted.
    text(QLatin1StringView("{\"cover\":"), r.cover);
    optional(QLatin1StringView(",\"duration\":"), r.duration);
    number(QLatin1StringView(",\"group_index\":"), r.groupIndex);
    text(QLatin1StringView(",\"group_name\":"), r.groupName);
    optional(QLatin1StringView(",\"id\":"), r.id);
    text(QLatin1StringView(",\"index_name\":"), r.indexName);
    number(QLatin1StringView(",\"library_id\":"), r.libraryId);
    text(QLatin1StringView(",\"library_name\":"), r.libraryName);
    text(QLatin1StringView(",\"name\":"), r.name);
    text(QLatin1StringView(",\"overview\":"), r.overview);
    number(QLatin1StringView(",\"play_index\":"), r.playIndex);
    number(QLatin1StringView(",\"position\":"), r.position);
    number(QLatin1StringView(",\"update_date\":"), r.updateDate);
    text(QLatin1StringView(",\"video_id\":"), r.videoId);
    out += u'}';
    return out;
}

} // namespace

QVariantMap VideoHistoryRow::toMap() const
{
    // An unset id or duration keeps its key, with a null QVariant as the value.
    return {{u"id"_s, id ? QVariant::fromValue(*id) : QVariant()},
            {u"library_id"_s, libraryId},
            {u"library_name"_s, libraryName},
            {u"video_id"_s, videoId},
            {u"name"_s, name},
            {u"cover"_s, cover},
            {u"overview"_s, overview},
            {u"group_index"_s, groupIndex},
            {u"group_name"_s, groupName},
            {u"play_index"_s, playIndex},
            {u"index_name"_s, indexName},
            {u"position"_s, position},
            {u"duration"_s, duration ? QVariant::fromValue(*duration) : QVariant()},
            {u"update_date"_s, updateDate}};
}

VideoHistoryDao::VideoHistoryDao(std::shared_ptr<DbExecutor> executor)
    : m_executor(std::move(executor))
{
}

QString VideoHistoryDao::columns()
{
    // readRow counts from 0 along this list, with id at 0 and update_date at 13. A new column also
    // needs a place in readRow, values, kInsert's placeholders and kUpdate.
    return u"id, library_id, library_name, video_id, name, cover, overview, group_index, group_name, play_index, "
           "index_name, position, duration, update_date"_s;
}

QCoro::Task<DbResult<std::optional<VideoHistoryRow>>> VideoHistoryDao::findHistory(qint64 libraryId,
                                                                                   QString videoId) const
{
    m_executor->countCall(kFindHistoryCall);
    // Both values are copied into the job, so it does not depend on this coroutine's parameters.
    auto work = [libraryId, videoId](SqliteConnection &db) { return firstRow(db, kFindHistory, {libraryId, videoId}); };
    auto task = m_executor->read<std::optional<VideoHistoryRow>>(std::move(work));
    auto result = co_await std::move(task);
    // Both tests are needed: a lookup without a match succeeds with an empty optional.
    if (result.ok() && result.value()) {
        AppLogger::debug(u"查询到播放记录"_s + rowJson(*result.value()));
    }
    co_return result;
}

QCoro::Task<DbResult<std::optional<VideoHistoryRow>>> VideoHistoryDao::findById(qint64 id) const
{
    // No coroutine of its own: the executor's task is passed straight on, and the id is captured
    // by value because this call returns before the task is awaited.
    return m_executor->read<std::optional<VideoHistoryRow>>([id](SqliteConnection &db) {
        return firstRow(db, kFindById, {id});
    });
}

QCoro::Task<DbResult<VideoHistoryRow>> VideoHistoryDao::insertHistory(VideoHistoryRow row) const
{
    return m_executor->run<VideoHistoryRow>([row](SqliteConnection &db) { return insertRow(db, row); });
}

QCoro::Task<DbResult<bool>> VideoHistoryDao::updateHistory(VideoHistoryRow row) const
{
    return m_executor->run<bool>([row](SqliteConnection &db) -> DbResult<bool> {
        // A row that was never stored has nothing to update: the answer is false, not a failure,
        // and no SQL runs.
        if (!row.id)
            return false;
        const qint64 changed = updateRow(db, row);
        if (changed < 0)
            return DbResult<bool>::failure(db.lastError());
        return changed > 0;
    });
}

QCoro::Task<DbResult<QList<VideoHistoryRow>>> VideoHistoryDao::queryHistoryPage(int pageIndex) const
{
    // Pages count from 0 and a negative index gives the first page. Widening before the
    // multiplication keeps a large index from overflowing int; page 3 skips 3 * kPageSize rows.
    const qint64 offset = static_cast<qint64>(std::max(pageIndex, 0)) * kPageSize;
    return m_executor->read<QList<VideoHistoryRow>>([offset](SqliteConnection &db) {
        return queryRows(db, kPage, {kPageSize, offset});
    });
}

QCoro::Task<DbResult<bool>> VideoHistoryDao::deleteHistory(qint64 id) const
{
    return m_executor->run<bool>([id](SqliteConnection &db) -> DbResult<bool> {
        const qint64 changed = db.runCached(kDelete, {id});
        if (changed < 0)
            return DbResult<bool>::failure(db.lastError());
        // An id that matches no row is answered with false; failure is kept for database errors.
        return changed > 0;
    });
}

DbResult<VideoHistoryRow> VideoHistoryDao::storeAndWait(VideoHistoryRow row) const
{
    // The lookup and the write share one job on one connection. The lambda is mutable because it
    // fills in the id on its own copy of the row.
    return m_executor->runAndWait<VideoHistoryRow>([row](SqliteConnection &db) mutable -> DbResult<VideoHistoryRow> {
        if (!row.id) {
            // Without an id, the row already stored for this library and video lends its own.
            // Storing the same video twice thus updates one row instead of adding a second.
            const auto found = firstRow(db, kFindHistory, {row.libraryId, row.videoId});
            // Going on after a failed lookup could insert a duplicate, so the error is returned
            // instead.
            if (!found.ok())
                return DbResult<VideoHistoryRow>::failure(found.error());
            if (found.value())
                row.id = found.value()->id;
        }
        if (row.id) {
            const qint64 changed = updateRow(db, row);
            if (changed < 0)
                return DbResult<VideoHistoryRow>::failure(db.lastError());
            // Zero changed rows means the id no longer exists, for example after deleteHistory.
            // The row is then inserted below and comes back with a new id.
            if (changed > 0)
                return row;
        }
        return insertRow(db, row);
    });
}
