/*
 * Asks a danmaku source for anime or comments and turns the JSON answers into records. Both
 * requests go through fetch(), which logs a failed transfer and returns no body; otherwise a
 * static parser collects records and faults without logging, and danmakuLogged() then writes out
 * the faults and releases the records. Search answers are parsed where the coroutine resumes,
 * comment answers on a worker thread. The parsers touch no members, which is what lets them run on
 * any thread.
 */
#include "player/danmaku/danmakuapiclient.h"

#include "core/http/httpclientfactory.h"
#include "core/json/jsonutil.h"
#include "core/log/applogger.h"
#include "core/log/redact.h"

#include <QCoroFuture>
#include <QJsonDocument>
#include <QThreadPool>
#include <QtConcurrentRun>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Qt keeps a number written without a fraction as a 64-bit integer.
bool danmakuIsJsonInteger(const QJsonValue &v)
{
    // 12 passes; 12.5, the string "12" and a missing member do not.
    return v.isDouble() && v.toVariant().typeId() == QMetaType::LongLong;
}

// The answer as a JSON object, or the reason it is none.
std::optional<QJsonObject> danmakuAnswerObject(const QByteArray &body, QString *error)
{
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        *error = u"invalid JSON at offset %1: %2"_s.arg(parseError.offset).arg(parseError.errorString());
        return std::nullopt;
    }
    // Valid JSON can still be an array at the top, which has no members to look up.
    if (!doc.isObject()) {
        *error = u"the answer is not a JSON object"_s;
        return std::nullopt;
    }
    return doc.object();
}

// A transfer that failed, or an answer outside the accepted statuses.
QString danmakuTransferError(const HttpResponse &response)
{
    // The transfer's own error comes first and is redacted, since the caller writes the returned
    // text to the log.
    if (!response.error.isEmpty())
        return Redact::text(response.error);
    // Without a status the number reads 0; trimming drops the space left by an empty status text,
    // giving "HTTP 404".
    if (!response.valid)
        return u"HTTP %1 %2"_s.arg(response.status.value_or(0)).arg(response.statusText).trimmed();
    return {};
}

// Logs the answer's fault and the entries left out, and hands the records on.
template<typename T>
QList<T> danmakuLogged(DanmakuParsed<T> parsed)
{
    if (!parsed.error.isEmpty())
        AppLogger::error(parsed.error);
    // Keeps a badly broken answer from flooding the log: of 25 skipped entries, 10 are written out
    // and one line reports 15 more.
    const qsizetype shown = std::min<qsizetype>(parsed.skipped.size(), DanmakuApiClient::kLoggedSkips);
    for (qsizetype i = 0; i < shown; ++i)
        AppLogger::error(parsed.skipped.at(i));
    if (parsed.skipped.size() > shown)
        AppLogger::error(u"%1 more entries skipped"_s.arg(parsed.skipped.size() - shown));
    return std::move(parsed.items);
}

} // namespace

DanmakuApiClient::DanmakuApiClient(HttpClientFactory *http, QThreadPool *pool)
    : m_http(http)
    , m_pool(pool)
{
}

DanmakuParsed<DanmakuAnimeBean> DanmakuApiClient::parseSearch(const DanMuApiBean &source, const QByteArray &body)
{
    DanmakuParsed<DanmakuAnimeBean> out;
    const std::optional<QJsonObject> answer = danmakuAnswerObject(body, &out.error);
    if (!answer)
        return out;
    const QJsonValue success = answer->value(u"success"_s);
    // A missing, false or non-boolean "success" gives an empty result with no error, so nothing is
    // logged for it.
    if (!success.isBool() || !success.toBool())
        return out;
    const QJsonValue animes = answer->value(u"animes"_s);
    if (!animes.isArray()) {
        out.error = u"\"animes\" is not a list"_s;
        return out;
    }
    const QJsonArray list = animes.toArray();
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QJsonValue entry = list.at(i);
        if (!entry.isObject()) {
            // The number is the entry's place in the answer, not in the resulting list, which
            // shifts after each skip.
            out.skipped << u"anime %1: not an object"_s.arg(i);
            continue;
        }
        const QJsonObject o = entry.toObject();
        if (!o.value(u"type"_s).isString()) {
            out.skipped << u"anime %1: \"type\" is not a string"_s.arg(i);
            continue;
        }
        DanmakuAnimeBean a;
        a.source = source;
        a.animeTitle = JsonUtil::toStr(o.value(u"animeTitle"_s));
        a.typeDescription = JsonUtil::toStr(o.value(u"typeDescription"_s));
        a.imageUrl = JsonUtil::toStr(o.value(u"imageUrl"_s));
        a.startDate = JsonUtil::toStr(o.value(u"startDate"_s));
        a.episodeCount = JsonUtil::toInt(o.value(u"episodeCount"_s));
        a.rating = JsonUtil::toStr(o.value(u"rating"_s));
        const QJsonArray episodes = JsonUtil::toList(o.value(u"episodes"_s));
        a.episodes.reserve(episodes.size());
        for (const QJsonValue &e : episodes) {
            // Episodes are never skipped, unlike anime entries: one that is not an object converts
            // to an empty object, so both of its fields read "null".
            DanmakuEpisodeBean ep;
            // A missing member reads "null", as the sources' own clients print it.
            const QJsonValue id = e.toObject().value(u"episodeId"_s);
            const QJsonValue title = e.toObject().value(u"episodeTitle"_s);
            ep.episodeId = id.isUndefined() || id.isNull() ? u"null"_s : JsonUtil::toStr(id);
            ep.episodeTitle = title.isUndefined() || title.isNull() ? u"null"_s : JsonUtil::toStr(title);
            a.episodes.append(std::move(ep));
        }
        out.items.append(std::move(a));
    }
    return out;
}

DanmakuParsed<DanmakuCommentBean> DanmakuApiClient::parseComments(const QByteArray &body)
{
    DanmakuParsed<DanmakuCommentBean> out;
    const std::optional<QJsonObject> answer = danmakuAnswerObject(body, &out.error);
    if (!answer)
        return out;
    const auto found = answer->constFind(u"comments"_s);
    // An absent "comments" means no comments and is no fault; one that is present but not a list,
    // even null, is.
    if (found == answer->constEnd())
        return out;
    if (!found->isArray()) {
        out.error = u"\"comments\" is not a list"_s;
        return out;
    }
    const QJsonArray list = found->toArray();
    out.items.reserve(list.size());
    const QString cidKey = u"cid"_s;
    const QString timeKey = u"t"_s;
    const QString fieldsKey = u"p"_s;
    const QString textKey = u"m"_s;
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QJsonValue entry = list.at(i);
        if (!entry.isObject()) {
            out.skipped << u"comment %1: not an object"_s.arg(i);
            continue;
        }
        const QJsonObject o = entry.toObject();
        // "cid" only decides whether the entry is accepted; its value is not kept in the record.
        if (!danmakuIsJsonInteger(o.value(cidKey))) {
            out.skipped << u"comment %1: \"cid\" is not an integer"_s.arg(i);
            continue;
        }
        const QJsonValue p = o.value(fieldsKey);
        if (!p.isString()) {
            out.skipped << u"comment %1: \"p\" is not a string"_s.arg(i);
            continue;
        }
        const QStringList fields = p.toString().split(u',');
        // "p" is a comma-separated string of which fields 1 and 2 are used: "7.5,1,255,x" gives
        // mode 1 and color 255. Field 0 is ignored, as the time comes from "t", and extra fields
        // do no harm. "7.5,1" has only two fields and is skipped, which keeps the at() calls below
        // in range.
        if (fields.size() < 3) {
            out.skipped << u"comment %1: \"p\" has %2 fields"_s.arg(i).arg(fields.size());
            continue;
        }
        const QJsonValue m = o.value(textKey);
        if (!m.isString()) {
            out.skipped << u"comment %1: \"m\" is not a string"_s.arg(i);
            continue;
        }
        DanmakuCommentBean c;
        c.time = JsonUtil::toDouble(o.value(timeKey));
        c.mode = JsonUtil::toInt(QJsonValue(fields.at(1)));
        c.color = JsonUtil::toInt(QJsonValue(fields.at(2)));
        c.text = m.toString();
        out.items.append(std::move(c));
    }
    std::stable_sort(out.items.begin(), out.items.end(),
                     [](const DanmakuCommentBean &a, const DanmakuCommentBean &b) { return a.time < b.time; });
    return out;
}

QCoro::Task<std::optional<QByteArray>> DanmakuApiClient::fetch(const DanMuApiBean &source, HttpRequest request) const
{
    // A null factory ends the same way as a factory that yields no client: logged, with no body.
    HttpClientPtr client = m_http ? m_http->getClient(source.url) : nullptr;
    if (!client) {
        AppLogger::error(u"no HTTP client"_s);
        co_return std::nullopt;
    }
    // Taken as it arrives (one copy out of the reply at the end holds the loop), and capped.
    request.maxBodyBytes = kMaxAnswerBytes;
    auto sending = client->send(std::move(request));
    HttpResponse response = co_await std::move(sending);
    if (const QString failure = danmakuTransferError(response); !failure.isEmpty()) {
        AppLogger::error(failure);
        co_return std::nullopt;
    }
    // An empty body still counts as an answer here; the parser is what reports it as invalid JSON.
    std::optional<QByteArray> body(std::move(response.body));
    co_return body;
}

QCoro::Task<QList<DanmakuAnimeBean>> DanmakuApiClient::searchAnime(DanMuApiBean source, QString keyword) const
{
    HttpRequest request;
    request.url = u"/api/v2/search/episodes"_s;
    request.query = {{u"anime"_s, keyword}};
    // fetch() takes the source by reference; the by-value parameter in this coroutine's frame
    // keeps it alive across the wait.
    auto fetching = fetch(source, std::move(request));
    const std::optional<QByteArray> body = co_await std::move(fetching);
    // fetch() has already logged the reason.
    if (!body)
        co_return {};
    co_return danmakuLogged(parseSearch(source, *body));
}

QCoro::Task<QList<DanmakuCommentBean>> DanmakuApiClient::getComments(DanMuApiBean source, QString episodeId) const
{
    HttpRequest request;
    // The id is one path segment, whatever it holds.
    request.url = u"/api/v2/comment/"_s + QString::fromLatin1(QUrl::toPercentEncoding(episodeId));
    auto fetching = fetch(source, std::move(request));
    std::optional<QByteArray> body = co_await std::move(fetching);
    if (!body)
        co_return {};
    // m_pool is read after the wait, so this object must outlive the transfer.
    QThreadPool *pool = m_pool ? m_pool : QThreadPool::globalInstance();
    // The lambda owns the bytes and captures nothing else, so the worker depends on neither this
    // object nor the coroutine's frame. After the move, body must not be read again.
    QFuture<DanmakuParsed<DanmakuCommentBean>> parsing = QtConcurrent::run(pool, [bytes = std::move(*body)]() {
        return parseComments(bytes);
    });
    DanmakuParsed<DanmakuCommentBean> parsed = co_await std::move(parsing);
    // Faults are logged only here, once the worker has handed its result back.
    co_return danmakuLogged(std::move(parsed));
}
