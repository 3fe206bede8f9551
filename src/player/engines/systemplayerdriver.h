#pragma once

#include "player/engines/pluginplayerdriver.h"

#include <QPointer>

class CacheStream;
#include "core/http/httpclientfactory.h"
class StreamCacheManager;

// The engine of the kinds "EXO", "AV" and any unknown kind: whatever platform the plugin has
// (Qt Multimedia until the MDK platform is registered in this run).
//
// The platform player cannot send request headers: an http(s) address that needs them is played
// through a pass-through stream of a loopback proxy of its own, which adds the headers and
// stores nothing.
class SystemPlayerDriver : public PluginPlayerDriver
{
    Q_OBJECT
public:
    SystemPlayerDriver(const KPlayerOptions &options, VideoPlayerPlugin *plugin, SettingService *settings = nullptr,
                       QObject *parent = nullptr, HttpClientFactory *http = nullptr);
    ~SystemPlayerDriver() override;

    QString driverName() const override { return QStringLiteral("EXO"); }

    QCoro::Task<bool> open(KHeaders headers, bool autoPlay, std::optional<KDuration> start, QString url) override;
    QCoro::Task<> stop() override;
    void dispose() override;

    // The local address the platform player was given for the current media, when it needed one.
    QString passThroughUrl() const;

protected:
    KControllerSource::View viewType() const override { return KControllerSource::View::Texture; }
    bool waitsForOldController() const override { return true; }
    bool waitsAfterReady() const override { return true; }
    QString readyLine(std::optional<KDuration>) const override;
    void onInitializeFailed(const QString &error) override;
    bool completedFrom(const KControllerState &state) const override { return state.completed; }
    bool errorClearedOnCompletion() const override { return false; }

private:
    void dropPassThrough();

    SettingService *m_settingsForProxy;
    QPointer<HttpClientFactory> m_http;
    HttpClientFactory *m_ownHttp = nullptr;
    StreamCacheManager *m_proxy = nullptr;
    QPointer<CacheStream> m_pass;
};
