/*
 * Puts a thin layer over the history DAO for callers that load, save, page through and delete
 * watch progress. Lookups turn "no row" into a blank one, and saves stamp the time, write, then
 * re-read by id. DAO failures are passed on as failed results; the only state is the DAO itself.
 */
#include "core/db/videohistoryrepository.h"

#include "core/db/databaseservice.h"

#include <QDateTime>

using namespace Qt::StringLiterals;

VideoHistoryRepository::VideoHistoryRepository(const DatabaseService &database)
    : m_dao(database.database().videoHistoryDao())
{
}

VideoHistoryRepository::VideoHistoryRepository(VideoHistoryDao dao)
    : m_dao(std::move(dao))
{
}

QCoro::Task<DbResult<VideoHistoryRow>> VideoHistoryRepository::findHistory(qint64 libraryId, QString videoId) const
{
    // The coroutine frame holds only `this`, so the DAO is copied into it; the repository may be
    // gone when the task resumes.
    const VideoHistoryDao dao = m_dao;
    auto foundTask = dao.findHistory(libraryId, videoId);
    const auto found = co_await std::move(foundTask);
    if (!found.ok())
        co_return DbResult<VideoHistoryRow>::failure(found.error());
    if (found.value())
        co_return *found.value();
    // With its id unset, this row makes a later save() insert instead of update.
    VideoHistoryRow empty;
    empty.libraryName = empty.videoId = empty.name = empty.cover = empty.overview = empty.groupName = empty.indexName =
        u""_s;
    co_return empty;
}

QCoro::Task<DbResult<VideoHistoryRow>> VideoHistoryRepository::save(VideoHistoryRow row) const
{
    const VideoHistoryDao dao = m_dao;
    row.updateDate = QDateTime::currentSecsSinceEpoch();
    qint64 id = 0;
    if (!row.id) {
        auto insertedTask = dao.insertHistory(row);
        const auto inserted = co_await std::move(insertedTask);
        if (!inserted.ok())
            co_return DbResult<VideoHistoryRow>::failure(inserted.error());
        id = *inserted.value().id;
    } else {
        // The bool inside the result is not consulted; a row deleted meanwhile shows up in the
        // read below.
        auto updatedTask = dao.updateHistory(row);
        const auto updated = co_await std::move(updatedTask);
        if (!updated.ok())
            co_return DbResult<VideoHistoryRow>::failure(updated.error());
        id = *row.id;
    }
    auto backTask = dao.findById(id);
    const auto back = co_await std::move(backTask);
    if (!back.ok())
        co_return DbResult<VideoHistoryRow>::failure(back.error());
    // Saving id 7 after its row was deleted ends here, with "history row 7 vanished".
    if (!back.value())
        co_return DbResult<VideoHistoryRow>::failure(u"history row "_s + QString::number(id) + u" vanished"_s);
    co_return *back.value();
}

DbResult<VideoHistoryRow> VideoHistoryRepository::saveBeforeClose(VideoHistoryRow row) const
{
    row.updateDate = QDateTime::currentSecsSinceEpoch();
    return m_dao.storeAndWait(std::move(row));
}

QCoro::Task<DbResult<std::optional<VideoHistoryRow>>> VideoHistoryRepository::findById(qint64 id) const
{
    return m_dao.findById(id);
}

QCoro::Task<DbResult<QList<VideoHistoryRow>>> VideoHistoryRepository::getHistoryPage(int page) const
{
    // Page 1 becomes index 0, page 2 index 1 (rows 21 to 40); nothing clamps, so `page` must be at
    // least 1.
    return m_dao.queryHistoryPage(page - 1);
}

QCoro::Task<DbResult<bool>> VideoHistoryRepository::deleteHistory(const VideoHistoryRow &row) const
{
    // Without an id there is nothing to delete: the task completes with false and the DAO is not
    // called.
    if (!row.id)
        return []() -> QCoro::Task<DbResult<bool>> { co_return false; }();
    return m_dao.deleteHistory(*row.id);
}
