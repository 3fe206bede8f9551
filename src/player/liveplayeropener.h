#pragma once

#include "core/registry/serviceregistry.h"
#include "library/records/livelistbean.h"

#include <QObject>

#include <functional>
#include <memory>

class LivePlayerCtr;

// Opens the live player for the live tab and the folder browser: makes the page's controller,
// registers it (which makes its player), hands it the channel list and opens "/livePlayer" at
// once; the channel plays when the list's library has been read.
class LivePlayerOpener : public QObject
{
    Q_OBJECT
public:
    using CtrFactory = std::function<std::unique_ptr<LivePlayerCtr>()>;
    // Opens a route without arguments; answers whether it opened.
    using Navigate = std::function<bool(const QString &route)>;

    LivePlayerOpener(ServiceRegistry &registry, CtrFactory factory, Navigate navigate, QObject *parent = nullptr);

    // Answers whether the page opened; without the page the controller closes again.
    bool openLivePlayer(int groupIndex, int channelIndex, LiveListBean list);

    // The route binding: the controller being opened, now also held by `routeOwner`; none when
    // the route was opened some other way.
    LivePlayerCtr *adopt(ServiceRegistry::Owner routeOwner);

private:
    ServiceRegistry &m_registry;
    CtrFactory m_factory;
    Navigate m_navigate;
    QString m_pendingTag;
    quint64 m_opened = 0;
};
