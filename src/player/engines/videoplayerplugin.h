#pragma once

#include "player/engines/kvideocontroller.h"
#include "player/mpv/mpvcontroller.h"

#include <QObject>
#include <QVariant>

#include <functional>
#include <memory>

// The MDK option map in its order of keys.
using MdkOptionMap = QList<std::pair<QString, QVariant>>;

// The video-player plugin: hands out controllers of its current platform. Registering the MDK
// platform replaces the platform for the rest of the run, so system players opened afterwards
// also play through it. One per process in the app.
class VideoPlayerPlugin : public QObject
{
    Q_OBJECT
public:
    using MdkFactory = std::function<std::unique_ptr<KVideoPlatform>(const MdkOptionMap &options)>;

    // The system platform is Qt Multimedia; the MDK platform our second-libmpv layer, whose
    // players also get `mpvOptions`.
    explicit VideoPlayerPlugin(MpvOptionList mpvOptions = {}, QObject *parent = nullptr);
    // For tests: given platforms.
    VideoPlayerPlugin(std::unique_ptr<KVideoPlatform> systemPlatform, MdkFactory mdkFactory, QObject *parent = nullptr);
    ~VideoPlayerPlugin() override;

    KVideoPlatform *platform() const;
    bool isMdkRegistered() const { return m_mdk != nullptr; }
    void registerMdk(const MdkOptionMap &options);
    MdkOptionMap mdkOptions() const { return m_mdkOptions; }

private:
    std::unique_ptr<KVideoPlatform> m_system;
    MdkFactory m_mdkFactory;
    std::shared_ptr<KVideoPlatform> m_mdk;
    MdkOptionMap m_mdkOptions;
};
