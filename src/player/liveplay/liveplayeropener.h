#pragma once

#include "library/records/livelistbean.h"
#include "player/liveplay/liveplayerctr.h"
#include "core/registry/routehandover.h"

#include <QObject>

#include <functional>
#include <memory>

// Opens the live player for the live tab and the folder browser: makes the page's controller,
// registers it (which makes its player), hands it the channel list and opens "/livePlayer" at
// once; the channel plays when the list's library has been read.
class LivePlayerOpener : public QObject
{
    Q_OBJECT
public:
    using CtrFactory = std::function<std::unique_ptr<LivePlayerCtr>()>;
    using Navigate = RouteHandOver<LivePlayerCtr>::Navigate;

    LivePlayerOpener(ServiceRegistry &registry, CtrFactory factory, Navigate navigate, QObject *parent = nullptr);

    // Answers whether the page opened; without the page the controller closes again.
    bool openLivePlayer(int groupIndex, int channelIndex, LiveListBean list);

    // The route binding (RouteHandOver::adopt).
    LivePlayerCtr *adopt(ServiceRegistry::Owner routeOwner) { return m_handOver.adopt(routeOwner); }

private:
    RouteHandOver<LivePlayerCtr> m_handOver;
    CtrFactory m_factory;
    Navigate m_navigate;
};
