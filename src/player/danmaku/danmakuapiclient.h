#pragma once

#include "core/http/httpclient.h"
#include "player/danmaku/danmakubeans.h"

#include <QByteArray>
#include <QCoroTask>
#include <QStringList>

#include <optional>

class HttpClientFactory;
class QThreadPool;

// What a parse of one answer gave: the records, the faults of the entries that were left out, and
// the fault of the answer as a whole (then the records are empty).
template<typename T>
struct DanmakuParsed
{
    QList<T> items;
    QStringList skipped;
    QString error;
};

// The two requests of a danmaku API: "/api/v2/search/episodes?anime=..." and
// "/api/v2/comment/<episodeId>", each through the HTTP client cached under the source's url.
// Neither fails: a broken answer is logged and gives an empty list; a broken entry is left out and
// logged, the rest of the list stays. Comment answers are decoded, read and sorted on a worker
// thread; the calling loop only receives the sorted list.
class DanmakuApiClient
{
public:
    // `pool`: the worker threads for comment answers; the global pool when null.
    explicit DanmakuApiClient(HttpClientFactory *http = nullptr, QThreadPool *pool = nullptr);

    QCoro::Task<QList<DanmakuAnimeBean>> searchAnime(DanMuApiBean source, QString keyword) const;
    QCoro::Task<QList<DanmakuCommentBean>> getComments(DanMuApiBean source, QString episodeId) const;

    // The readers of the two answers, on any thread.
    static DanmakuParsed<DanmakuAnimeBean> parseSearch(const DanMuApiBean &source, const QByteArray &body);
    // Comments sorted by time (stable: equal times keep the answer's order).
    static DanmakuParsed<DanmakuCommentBean> parseComments(const QByteArray &body);

    // Answers beyond this are refused (the largest real comment lists are a few megabytes).
    static constexpr qint64 kMaxAnswerBytes = 64LL * 1024 * 1024;
    // At most this many left-out entries of one answer are logged one by one.
    static constexpr int kLoggedSkips = 10;

private:
    // The answer's body, or none (logged) when the transfer failed or its status is refused.
    QCoro::Task<std::optional<QByteArray>> fetch(const DanMuApiBean &source, HttpRequest request) const;

    HttpClientFactory *m_http;
    QThreadPool *m_pool;
};
