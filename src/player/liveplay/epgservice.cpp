#include "player/liveplay/epgservice.h"

#include "core/http/httpclientfactory.h"
#include "core/log/applogger.h"
#include "core/log/redact.h"
#include "core/settings/settingservice.h"

#include <QCoroFuture>
#include <QPointer>
#include <QtConcurrentRun>

#include <vector>

using namespace Qt::StringLiterals;

namespace {

struct EpgParseOutcome
{
    std::optional<EpgGuideBean> guide;
    QString error;
};

} // namespace

EpgService::EpgService(QObject *parent)
    : EpgService(Deps{}, parent)
{
}

EpgService::EpgService(Deps deps, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(deps))
{
    // Two guides at most are parsed at once: each parse holds its whole body and its records.
    m_parsers.setMaxThreadCount(2);
}

EpgService::~EpgService()
{
    m_closing.store(true);
    m_parsers.waitForDone();
}

void EpgService::setLoading(bool loading)
{
    if (m_loading == loading)
        return;
    m_loading = loading;
    Q_EMIT loadingChanged();
}

QCoro::Task<> EpgService::reloadApis()
{
    ++m_generation;
    m_sources.clear();
    m_guides.clear();
    m_index.clear();
    if (m_deps.settings)
        m_sources = m_deps.settings->getEpgApiList();
    Q_EMIT guidesChanged();
    co_return;
}

std::optional<EpgChannelBean> EpgService::findChannel(const QString &name)
{
    if (m_guides.isEmpty()) {
        if (!m_loading) {
            // Started, not awaited: this lookup answers nothing and the next one reads the guides.
            [[maybe_unused]] auto started = loadAllEpg();
        }
        return std::nullopt;
    }
    const auto it = m_index.constFind(name);
    if (it == m_index.cend())
        return std::nullopt;
    return m_guides.at(it->guide).channels.at(it->channel);
}

QCoro::Task<> EpgService::loadAllEpg()
{
    QPointer<EpgService> self(this);
    setLoading(true);
    std::vector<QCoro::Task<>> running;
    const QList<EpgApiBean> sources = m_sources;
    for (const EpgApiBean &source : sources)
        running.push_back(fetchGuide(source)); // each starts at once and runs until it first waits
    for (QCoro::Task<> &task : running)
        co_await std::move(task);
    if (self)
        setLoading(false);
}

QCoro::Task<> EpgService::fetchGuide(EpgApiBean source)
{
    QPointer<EpgService> self(this);
    const quint64 generation = m_generation;
    const QString where = Redact::url(source.url);
    HttpClientPtr client = m_deps.http ? m_deps.http->getClient() : nullptr;
    if (!client) {
        AppLogger::error(where + u" 获取节目单数据失败 : "_s + u"no HTTP client"_s);
        co_return;
    }
    HttpRequest request;
    request.url = source.url;
    request.maxBodyBytes = m_deps.maxGuideBytes;
    request.inflateGzip = true; // ".xml.gz" sources, served as they are
    request.timeoutMs = m_deps.timeoutMs;
    HttpResponse response = co_await client->send(std::move(request));
    if (!self)
        co_return;
    if (!response.error.isEmpty() || !response.status) {
        AppLogger::error(where + u" 获取节目单数据失败 : "_s + Redact::text(response.error));
        co_return;
    }
    if (*response.status != 200)
        co_return;

    // The body moves to the worker; only the finished guide comes back.
    std::function<void()> onParse = m_deps.onParse;
    std::function<void(const QString &)> onParsed = m_deps.onParsed;
    XmltvReadLimits limits;
    limits.cancel = &m_closing; // outlives the parse: the destructor waits for the pool
    QFuture<EpgParseOutcome> parsing = QtConcurrent::run(&m_parsers, [body = std::move(response.body), onParse,
                                                                      onParsed, limits]() {
        if (onParse)
            onParse();
        EpgParseOutcome outcome;
        outcome.guide = EpgGuideBean::parseXmltv(body, &outcome.error, limits);
        if (onParsed)
            onParsed(outcome.error);
        return outcome;
    });
    EpgParseOutcome outcome = co_await parsing;
    if (!self || generation != m_generation)
        co_return; // the sources were reloaded meanwhile
    if (!outcome.guide) {
        AppLogger::error(where + u" 获取节目单数据失败 : "_s + outcome.error);
        co_return;
    }
    appendGuide(std::move(*outcome.guide));
}

void EpgService::appendGuide(EpgGuideBean guide)
{
    const qsizetype g = m_guides.size();
    for (qsizetype c = 0; c < guide.channels.size(); ++c) {
        const EpgChannelBean &channel = guide.channels.at(c);
        // First wins, as in a scan of the guides in order: a later guide never replaces an entry.
        if (!m_index.contains(channel.displayName))
            m_index.insert(channel.displayName, ChannelRef{g, c});
        if (!m_index.contains(channel.id))
            m_index.insert(channel.id, ChannelRef{g, c});
    }
    m_guides.append(std::move(guide));
    Q_EMIT guidesChanged();
}
