#pragma once

#include "player/engines/pluginplayerdriver.h"
#include "player/engines/videoplayerplugin.h"

// The engine of kind "MDK". Its initialisation registers the MDK platform with the plugin.
class MdkPlayerDriver : public PluginPlayerDriver
{
    Q_OBJECT
public:
    using PluginPlayerDriver::PluginPlayerDriver;

    QString driverName() const override { return QStringLiteral("MDK"); }
    QCoro::Task<> initialize() override;

    // The option map handed to the registration, for the given hardware decoding flag.
    static MdkOptionMap optionMap(bool hardwareDecoding);
    // Completed when the controller says so, or when the position has reached the duration in
    // whole seconds (at least one second).
    static bool isCompleted(const KControllerState &state);

protected:
    KControllerSource::View viewType() const override { return KControllerSource::View::Platform; }
    bool waitsForOldController() const override { return false; }
    bool waitsAfterReady() const override { return false; }
    QString readyLine(std::optional<KDuration> start) const override;
    void onInitializeFailed(const QString &error) override;
    bool completedFrom(const KControllerState &state) const override { return isCompleted(state); }
    bool errorClearedOnCompletion() const override { return true; }
};
