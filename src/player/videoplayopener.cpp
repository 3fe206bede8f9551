/*
 * Opens the player page while passing ownership of its controller through the registry. A
 * temporary owner holds the controller during preparation, the route's binding joins as a second
 * owner through adopt(), and the temporary one then lets go.
 */
#include "player/videoplayopener.h"

#include "core/log/applogger.h"
#include "core/startup/serviceinit.h"
#include "player/videoplayctr.h"

#include <QPointer>

using namespace Qt::StringLiterals;

VideoPlayOpener::VideoPlayOpener(ServiceRegistry &registry, CtrFactory factory, Navigate navigate, QObject *parent)
    : QObject(parent)
    , m_registry(registry)
    , m_factory(std::move(factory))
    , m_navigate(std::move(navigate))
{
}

QCoro::Task<bool> VideoPlayOpener::openVideoPlayPage(int sourceIndex, int episodeIndex, VideoBean item)
{
    const QPointer<VideoPlayOpener> self(this);
    // A tag of its own: the page of an earlier opening may still be closing.
    const QString tag = u"videoPlay#"_s + QString::number(++m_opened);
    const ServiceRegistry::Owner holder = m_registry.newOwner();
    VideoPlayCtr *ctr = m_registry.registerService(m_factory(), tag, holder);
    const QPointer<VideoPlayCtr> guard(ctr);
    auto preparing = ctr->initPlayer();
    co_await std::move(preparing);
    // After the await, members may be touched only if the opener still exists.
    if (!self || !guard) {
        if (self)
            m_registry.releaseOwner(holder);
        co_return false;
    }
    runInBackground([guard, sourceIndex, episodeIndex, item]() -> QCoro::Task<> {
        if (!guard)
            co_return;
        auto handing = guard->setPlayData(sourceIndex, episodeIndex, item);
        co_await std::move(handing);
    });
    // The tag is set only around the navigate call, so the route's binding has to call adopt()
    // before that call returns.
    m_pendingTag = tag;
    // An empty navigate function counts as a page that did not open.
    const bool shown = m_navigate && m_navigate(u"/videoPlay"_s);
    m_pendingTag.clear();
    if (!shown)
        AppLogger::error(u"播放页打开失败"_s);
    // The route holds the controller now; without the route it closes here.
    m_registry.releaseOwner(holder);
    co_return shown;
}

VideoPlayCtr *VideoPlayOpener::adopt(ServiceRegistry::Owner routeOwner)
{
    if (m_pendingTag.isEmpty())
        return nullptr;
    VideoPlayCtr *ctr = m_registry.lookup<VideoPlayCtr>(m_pendingTag);
    // The null pointer brings no new controller: the call adds the route as an owner under the
    // existing tag.
    if (ctr)
        m_registry.registerService(std::unique_ptr<VideoPlayCtr>(), m_pendingTag, routeOwner);
    return ctr;
}
