/*
 * Fetches search suggestions over HTTP and turns the JSON answers into plain name lists. A public
 * getter looks up its endpoint in the settings, awaits the shared fetch coroutine, and hands the
 * body to its own static parser. A blank endpoint, a cancellation, a transport error or a status
 * other than 200 becomes an empty optional, which the getter turns into an empty list. The two
 * parsers differ in the success code they accept and in where the names sit.
 */
#include "pages/search/searchsuggestclient.h"

#include "core/http/httpclientfactory.h"
#include "core/http/useragentservice.h"
#include "core/json/jsonutil.h"
#include "core/log/applogger.h"
#include "core/settings/settingservice.h"

#include <QJsonArray>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace {

// Sends one suggestion request; the body of an HTTP 200 answer, or none.
QCoro::Task<std::optional<QByteArray>> fetchSuggestBody(SearchSuggestClient::Deps deps, QString endpoint,
                                                        QueryItems query, QString keyword, CancelTokenPtr cancel)
{
    // A getter without settings passes an empty endpoint, so that case also ends here before a
    // client is requested.
    if (!deps.http || endpoint.trimmed().isEmpty())
        co_return std::nullopt;
    const HttpClientPtr client = deps.http->getClient(endpoint, HttpClientFactory::Traffic::Own);
    HttpRequest request;
    request.url = QString();
    request.query = std::move(query);
    if (deps.userAgent)
        request.headers.insert(u"User-Agent"_s, deps.userAgent->agent());
    // Copied, not moved, because the token is read again after the await.
    request.cancel = cancel;
    auto sendTask = client->send(std::move(request));
    const HttpResponse response = co_await std::move(sendTask);
    // Checked before the error text, so a cancelled request is logged as debug, not as an error,
    // and an answer that still arrived is dropped.
    if (cancel && cancel->isCancelled()) {
        AppLogger::debug(u"联想搜索已取消: "_s + response.error);
        co_return std::nullopt;
    }
    if (!response.error.isEmpty()) {
        AppLogger::error(u"联想搜索失败=> "_s + keyword + u' ' + response.error);
        co_return std::nullopt;
    }
    // An answer without a status counts as 0 and is refused like a 404.
    if (response.status.value_or(0) != 200)
        co_return std::nullopt;
    co_return response.body;
}

// Adds one entry per array item, in array order and without removing duplicates.
void appendSuggestNames(QStringList &out, const QJsonArray &items)
{
    for (const QJsonValue &item : items)
        out << JsonUtil::toStr(JsonUtil::toMap(item).value(u"name"_s));
}

} // namespace

QCoro::Task<QStringList> SearchSuggestClient::getMusicSuggestions(QString keyword, CancelTokenPtr cancel)
{
    const QString endpoint = m_deps.settings ? m_deps.settings->getSuggestMusicUrl() : QString();
    auto fetch = fetchSuggestBody(m_deps, endpoint, {{u"key"_s, keyword}}, keyword, std::move(cancel));
    const std::optional<QByteArray> body = co_await std::move(fetch);
    co_return body ? parseMusicSuggestions(*body) : QStringList();
}

QCoro::Task<QStringList> SearchSuggestClient::getVideoSuggestions(QString keyword, CancelTokenPtr cancel)
{
    const QString endpoint = m_deps.settings ? m_deps.settings->getSuggestVideoUrl() : QString();
    auto fetch = fetchSuggestBody(m_deps, endpoint, {{u"if"_s, u"mobile"_s}, {u"key"_s, keyword}}, keyword,
                                  std::move(cancel));
    const std::optional<QByteArray> body = co_await std::move(fetch);
    co_return body ? parseVideoSuggestions(*body) : QStringList();
}

QStringList SearchSuggestClient::parseMusicSuggestions(const QByteArray &body)
{
    const QJsonObject map = JsonUtil::toMap(JsonUtil::parse(body));
    const QJsonValue code = map.value(u"code"_s);
    // The code must be a JSON number equal to 0; the string "0" is refused.
    if (!code.isDouble() || code.toDouble() != 0.0 || !map.contains(u"data"_s))
        return {};
    const QJsonObject data = JsonUtil::toMap(map.value(u"data"_s));
    QStringList out;
    // This fixed order sets the result order. With albums [A], no singer section and songs [B, C],
    // the result is [A, B, C].
    for (const QString &section : {u"album"_s, u"singer"_s, u"song"_s}) {
        if (data.contains(section))
            appendSuggestNames(out, JsonUtil::toList(JsonUtil::toMap(data.value(section)).value(u"itemlist"_s)));
    }
    return out;
}

QStringList SearchSuggestClient::parseVideoSuggestions(const QByteArray &body)
{
    const QJsonObject map = JsonUtil::toMap(JsonUtil::parse(body));
    const QJsonValue code = map.value(u"code"_s);
    // Here the code must be a JSON string, so a numeric 0, which the music parser accepts, is
    // refused.
    if (!code.isString() || code.toString() != u"A00000"_s || !map.contains(u"data"_s))
        return {};
    QStringList out;
    appendSuggestNames(out, JsonUtil::toList(map.value(u"data"_s)));
    return out;
}
