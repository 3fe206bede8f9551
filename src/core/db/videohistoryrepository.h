#pragma once

#include "core/db/videohistorydao.h"

class DatabaseService;

// Watch history in front of its DAO; made for each use over the service's database.
class VideoHistoryRepository
{
public:
    explicit VideoHistoryRepository(const DatabaseService &database);
    explicit VideoHistoryRepository(VideoHistoryDao dao);

    // The stored row, or an empty one (no id, zero numbers, empty texts) when there is none.
    QCoro::Task<DbResult<VideoHistoryRow>> findHistory(qint64 libraryId, QString videoId) const;
    // Stamps update_date with the current time, inserts or updates by id, and reads the row back.
    QCoro::Task<DbResult<VideoHistoryRow>> save(VideoHistoryRow row) const;
    // Like save(), at once and blocking, after every call issued before it; the item's stored row
    // is updated even when `row` carries no id. For the close order, where nothing can be awaited.
    DbResult<VideoHistoryRow> saveBeforeClose(VideoHistoryRow row) const;
    QCoro::Task<DbResult<std::optional<VideoHistoryRow>>> findById(qint64 id) const;
    // `page` counts from 1.
    QCoro::Task<DbResult<QList<VideoHistoryRow>>> getHistoryPage(int page) const;
    QCoro::Task<DbResult<bool>> deleteHistory(const VideoHistoryRow &row) const;

private:
    VideoHistoryDao m_dao;
};
