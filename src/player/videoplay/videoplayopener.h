#pragma once

#include "core/registry/serviceregistry.h"
#include "library/facade/openedvideo.h"
#include "library/records/videobean.h"
#include "core/registry/routehandover.h"
#include "player/videoplay/videoplayctr.h"

#include <QCoroTask>
#include <QObject>

#include <functional>
#include <memory>

// Opens the video player page for the browsing pages: makes the page's controller, registers and
// prepares it, hands it the item and opens "/videoPlay", whose binding adopts the controller.
class VideoPlayOpener : public QObject
{
    Q_OBJECT
public:
    using CtrFactory = std::function<std::unique_ptr<VideoPlayCtr>()>;
    using Navigate = RouteHandOver<VideoPlayCtr>::Navigate;

    VideoPlayOpener(ServiceRegistry &registry, CtrFactory factory, Navigate navigate, QObject *parent = nullptr);

    // Answers whether the page opened. The item's library is still loading when it does, unless
    // `opened` hands its facade along.
    QCoro::Task<bool> openVideoPlayPage(int sourceIndex, int episodeIndex, VideoBean item, OpenedVideo opened = {});

    // The route binding (RouteHandOver::adopt).
    VideoPlayCtr *adopt(ServiceRegistry::Owner routeOwner) { return m_handOver.adopt(routeOwner); }

private:
    RouteHandOver<VideoPlayCtr> m_handOver;
    CtrFactory m_factory;
    Navigate m_navigate;
};
