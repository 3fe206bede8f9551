#pragma once

#include "core/stats/matomotracker.h"

#include <QCoroTask>
#include <QObject>

#include <memory>

class SettingService;

// Usage statistics: one anonymous start event per run to the statistics host's Matomo endpoint.
// Without a host (the default build) nothing is sent; a stored opt-out ("matomo_opt_out") is kept
// and sends nothing. The visitor id is new each run and never stored.
class AnalyticsService : public QObject
{
    Q_OBJECT
public:
    struct Deps
    {
        SettingService *settings = nullptr;
        // The statistics host's base address; empty sends nothing.
        QString statsUrl;
        // Named in the user agent: "Tavolen/<version> (Linux)".
        QString version;
        int dispatchIntervalMs = 10000;
    };

    explicit AnalyticsService(Deps deps, QObject *parent = nullptr);
    ~AnalyticsService() override;

    // Started in the background by start-up: brings up the tracker and queues the start event.
    QCoro::Task<> init();

    // The tracker of this run; none without a host or with the opt-out.
    MatomoTracker *tracker() const { return m_tracker.get(); }

private:
    Deps m_deps;
    std::unique_ptr<MatomoTracker> m_tracker;
};
