/*
 * Creates the tracker at most once and queues the launch event, unless there is no host or the
 * user has opted out; sending is left to the tracker's timer.
 */
#include "core/stats/analyticsservice.h"

#include "core/log/applogger.h"
#include "core/settings/settingservice.h"

using namespace Qt::StringLiterals;

AnalyticsService::AnalyticsService(Deps deps, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(deps))
{
}

AnalyticsService::~AnalyticsService() = default;

QCoro::Task<> AnalyticsService::init()
{
    // An existing tracker means the launch event is already queued, so a repeated call adds no
    // second one.
    if (m_tracker)
        co_return;
    if (m_deps.statsUrl.isEmpty()) {
        AppLogger::debug(u"AnalyticsService.init: 未设置统计地址，不发送统计"_s);
        co_return;
    }
    if (m_deps.settings && m_deps.settings->getStatsOptOut()) {
        AppLogger::debug(u"AnalyticsService.init: 用户已关闭统计"_s);
        co_return;
    }
    MatomoTracker::Options options;
    // The path is appended as text, so statsUrl must come without a trailing "/", as
    // OwnHosts::statsUrl() gives it.
    options.endpoint = QUrl(m_deps.statsUrl + u"/matomo.php"_s);
    options.siteId = u"2"_s;
    options.userAgent = u"Tavolen/"_s + m_deps.version + u" (Linux)"_s;
    options.dispatchIntervalMs = m_deps.dispatchIntervalMs;
    m_tracker = std::make_unique<MatomoTracker>(std::move(options));
    // This only queues the event; with the default interval the first attempt to send it comes ten
    // seconds later.
    m_tracker->trackEvent(u"Application"_s, u"launch"_s, u"App Started"_s, 1);
    co_return;
}
