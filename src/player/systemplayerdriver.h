#pragma once

#include "player/pluginplayerdriver.h"

// The engine of the kinds "EXO", "AV" and any unknown kind: whatever platform the plugin has
// (Qt Multimedia until the MDK platform is registered in this run).
class SystemPlayerDriver : public PluginPlayerDriver
{
    Q_OBJECT
public:
    using PluginPlayerDriver::PluginPlayerDriver;

    QString driverName() const override { return QStringLiteral("EXO"); }

protected:
    KControllerSource::View viewType() const override { return KControllerSource::View::Texture; }
    bool waitsForOldController() const override { return true; }
    bool waitsAfterReady() const override { return true; }
    QString readyLine(std::optional<KDuration>) const override;
    void onInitializeFailed(const QString &error) override;
    bool completedFrom(const KControllerState &state) const override { return state.completed; }
    bool errorClearedOnCompletion() const override { return false; }
};
