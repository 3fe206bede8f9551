#pragma once

#include "core/registry/serviceregistry.h"
#include "library/records/videobean.h"

#include <QCoroTask>
#include <QObject>

#include <functional>
#include <memory>

class VideoPlayCtr;

// Opens the video player page for the browsing pages: makes the page's controller, registers and
// prepares it, hands it the item and opens "/videoPlay", whose binding adopts the controller.
class VideoPlayOpener : public QObject
{
    Q_OBJECT
public:
    using CtrFactory = std::function<std::unique_ptr<VideoPlayCtr>()>;
    // Opens a route without arguments; answers whether it opened.
    using Navigate = std::function<bool(const QString &route)>;

    VideoPlayOpener(ServiceRegistry &registry, CtrFactory factory, Navigate navigate, QObject *parent = nullptr);

    // Answers whether the page opened. The item's library is still loading when it does.
    QCoro::Task<bool> openVideoPlayPage(int sourceIndex, int episodeIndex, VideoBean item);

    // The route binding: the controller being opened, now also held by `routeOwner`; none when
    // the route was opened some other way.
    VideoPlayCtr *adopt(ServiceRegistry::Owner routeOwner);

private:
    ServiceRegistry &m_registry;
    CtrFactory m_factory;
    Navigate m_navigate;
    QString m_pendingTag;
    quint64 m_opened = 0;
};
