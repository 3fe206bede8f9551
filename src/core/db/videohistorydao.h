#pragma once

#include "core/db/dbresult.h"
#include "core/db/videohistoryrow.h"

#include <QCoroTask>
#include <QList>

#include <memory>
#include <optional>

class DbExecutor;

// The queries over c_video_history. Cheap to copy; writes run on the database thread, reads as
// DbExecutor::read says.
class VideoHistoryDao
{
public:
    static constexpr int kPageSize = 20;

    explicit VideoHistoryDao(std::shared_ptr<DbExecutor> executor);

    static QString columns();
    // The name findHistory counts its calls under (DbExecutor::callCount).
    static constexpr const char *kFindHistoryCall = "history of item";

    QCoro::Task<DbResult<std::optional<VideoHistoryRow>>> findHistory(qint64 libraryId, QString videoId) const;
    QCoro::Task<DbResult<std::optional<VideoHistoryRow>>> findById(qint64 id) const;
    QCoro::Task<DbResult<VideoHistoryRow>> insertHistory(VideoHistoryRow row) const;
    QCoro::Task<DbResult<bool>> updateHistory(VideoHistoryRow row) const;
    // Page `pageIndex` (from 0) of kPageSize rows, newest update_date first.
    QCoro::Task<DbResult<QList<VideoHistoryRow>>> queryHistoryPage(int pageIndex) const;
    QCoro::Task<DbResult<bool>> deleteHistory(qint64 id) const;
    // Stores the row after every call issued before it and blocks until it is stored: the item's
    // row (by id, else by library and item) is updated, or one is inserted. For the close order.
    DbResult<VideoHistoryRow> storeAndWait(VideoHistoryRow row) const;

private:
    std::shared_ptr<DbExecutor> m_executor;
};
