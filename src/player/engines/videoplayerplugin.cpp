/*
 * Chooses which platform supplies the controllers: the system one from construction on, the MDK
 * one once registerMdk() has built it.
 */
#include "player/engines/videoplayerplugin.h"

#include "player/engines/mpvplugincontroller.h"
#include "player/engines/qtmultimediacontroller.h"

VideoPlayerPlugin::VideoPlayerPlugin(MpvOptionList mpvOptions, QObject *parent)
    : QObject(parent)
    , m_system(std::make_unique<QtMultimediaPlatform>(mpvOptions))
    , m_mdkFactory([mpvOptions](const MdkOptionMap &options) {
        return std::make_unique<MpvPluginPlatform>(options, mpvOptions);
    })
{
}

VideoPlayerPlugin::VideoPlayerPlugin(std::unique_ptr<KVideoPlatform> systemPlatform, MdkFactory mdkFactory,
                                     QObject *parent)
    : QObject(parent)
    , m_system(std::move(systemPlatform))
    , m_mdkFactory(std::move(mdkFactory))
{
}

VideoPlayerPlugin::~VideoPlayerPlugin() = default;

KVideoPlatform *VideoPlayerPlugin::platform() const
{
    return m_mdk ? m_mdk.get() : m_system.get();
}

void VideoPlayerPlugin::registerMdk(const MdkOptionMap &options)
{
    m_mdkOptions = options;
    // Without a factory only the options are kept and platform() stays on the system one. A second
    // call builds a new platform from the new options.
    if (m_mdkFactory)
        m_mdk = m_mdkFactory(options);
}
