/*
 * Passes a new controller from the opener to the route through the registry: a temporary owner
 * keeps it registered while navigation runs, and adopt(), called during that navigation, adds the
 * route as a second owner.
 */
#include "player/liveplayeropener.h"

#include "core/log/applogger.h"
#include "core/startup/serviceinit.h"
#include "player/liveplayerctr.h"

#include <QPointer>

using namespace Qt::StringLiterals;

LivePlayerOpener::LivePlayerOpener(ServiceRegistry &registry, CtrFactory factory, Navigate navigate, QObject *parent)
    : QObject(parent)
    , m_registry(registry)
    , m_factory(std::move(factory))
    , m_navigate(std::move(navigate))
{
}

bool LivePlayerOpener::openLivePlayer(int groupIndex, int channelIndex, LiveListBean list)
{
    // A tag of its own: the page of an earlier opening may still be closing.
    const QString tag = u"livePlayer#"_s + QString::number(++m_opened);
    const ServiceRegistry::Owner holder = m_registry.newOwner();
    LivePlayerCtr *ctr = m_registry.registerService(m_factory(), tag, holder);
    const QPointer<LivePlayerCtr> guard(ctr);
    runInBackground([guard, groupIndex, channelIndex, list]() -> QCoro::Task<> {
        if (!guard)
            co_return;
        auto handing = guard->setLiveList(groupIndex, channelIndex, list);
        co_await std::move(handing);
    });
    // adopt() finds the controller by this tag, so it must be set before navigating. It is cleared
    // right after, and an adopt() outside that call returns null.
    m_pendingTag = tag;
    const bool shown = m_navigate && m_navigate(u"/livePlayer"_s);
    m_pendingTag.clear();
    if (!shown)
        AppLogger::error(u"直播页打开失败"_s);
    // The route holds the controller now; without the route it closes here.
    m_registry.releaseOwner(holder);
    return shown;
}

LivePlayerCtr *LivePlayerOpener::adopt(ServiceRegistry::Owner routeOwner)
{
    if (m_pendingTag.isEmpty())
        return nullptr;
    LivePlayerCtr *ctr = m_registry.lookup<LivePlayerCtr>(m_pendingTag);
    // No new instance is passed: the tag names the registered controller, and this call only adds
    // `routeOwner` as a holder.
    if (ctr)
        m_registry.registerService(std::unique_ptr<LivePlayerCtr>(), m_pendingTag, routeOwner);
    return ctr;
}
