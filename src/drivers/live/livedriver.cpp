#include "drivers/live/livedriver.h"

#include "core/log/applogger.h"
#include "library/live/livelistparser.h"

using namespace Qt::StringLiterals;

LiveDriver::LiveDriver(DriverContext context, DriverServices services)
    : HttpDriver(std::move(context), services)
{
    initHttpClient();
}

void LiveDriver::logError(const QString &error) const
{
    AppLogger::error(u"LiveDriver 可用测试异常 => "_s + error);
}

QCoro::Task<HttpResponse> LiveDriver::fetchList()
{
    HttpClientPtr c = client();
    if (!c) {
        HttpResponse none;
        none.error = u"no HTTP client"_s;
        co_return none;
    }
    HttpRequest request;
    request.url = QString();
    // Per request: the client is shared by every library of the same address.
    request.headers.insert(u"User-Agent"_s, userAgent());
    request.maxBodyBytes = LiveListParser::kMaxListBytes;
    co_return co_await c->send(std::move(request));
}

QCoro::Task<DriverResult<QVariant>> LiveDriver::checkAvailable()
{
    const auto self = weak_from_this().lock();
    const HttpResponse r = co_await fetchList();
    if (!r.valid) {
        const QString text = httpFailureText(r);
        logError(text);
        co_return DriverResult<QVariant>::fail(text).because(failureCauseOf(r));
    }
    const QString body = QString::fromUtf8(r.body);
    if (body.contains(u"#EXTM3U") || body.contains(u"#EXTINF") || body.contains(u"#genre#"))
        co_return DriverResult<QVariant>::ok(true);
    // A web page, nothing, or a file of another kind.
    co_return DriverResult<QVariant>::fail().because(FailureCause::BadAnswer);
}

QCoro::Task<DriverResult<LiveListBean>> LiveDriver::getLiveList()
{
    const auto self = weak_from_this().lock();
    if (m_cachedList.groups && !m_cachedList.groups->isEmpty())
        co_return DriverResult<LiveListBean>::ok(m_cachedList);
    const HttpResponse r = co_await fetchList();
    if (!r.valid) {
        logError(httpFailureText(r));
        // A refused status is still the server's answer: its code and text.
        if (r.error.isEmpty() && r.status)
            co_return DriverResult<LiveListBean>::fromResponse(r.status, r.statusText);
        co_return DriverResult<LiveListBean>::fail(httpFailureText(r)).because(failureCauseOf(r));
    }
    if (r.status != 200)
        co_return DriverResult<LiveListBean>::fromResponse(r.status, r.statusText);
    std::optional<QList<LiveGroupBean>> groups = LiveListParser::parseUtf8(r.body);
    if (!groups)
        co_return DriverResult<LiveListBean>::fail().because(FailureCause::BadAnswer);
    co_return DriverResult<LiveListBean>::ok(LiveListBean{library().idValue(), std::move(groups)});
}

QCoro::Task<DriverResult<QList<CategoryBean>>> LiveDriver::getLiveGroups()
{
    const auto self = weak_from_this().lock();
    m_cachedList = LiveListBean{};
    auto listTask = getLiveList();
    const DriverResult<LiveListBean> list = co_await std::move(listTask);
    if (!list.success || !list.data) {
        // The default message, with the list's cause.
        co_return DriverResult<QList<CategoryBean>>::fail().because(list.cause);
    }
    m_cachedList = *list.data;
    QList<CategoryBean> categories;
    const QList<LiveGroupBean> groups = m_cachedList.groups.value_or(QList<LiveGroupBean>());
    categories.reserve(groups.size());
    for (qsizetype i = 0; i < groups.size(); ++i) {
        CategoryBean c;
        c.id = QString::number(i);
        c.name = groups[i].groupName;
        categories.append(std::move(c));
    }
    co_return DriverResult<QList<CategoryBean>>::ok(std::move(categories));
}

QCoro::Task<DriverResult<LiveGroupBean>> LiveDriver::getLiveGroup(int groupIndex)
{
    if (!m_cachedList.groups || groupIndex < 0 || groupIndex >= m_cachedList.groups->size())
        co_return DriverResult<LiveGroupBean>::fail();
    co_return DriverResult<LiveGroupBean>::ok(m_cachedList.groups->at(groupIndex));
}
