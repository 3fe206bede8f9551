#pragma once

#include "core/registry/routehandover.h"
#include "library/facade/openedvideo.h"
#include "library/records/videobean.h"
#include "pages/video/detail/videodetailctr.h"

#include <QObject>

#include <functional>
#include <memory>

// Opens the video detail page: makes the page's controller, hands it the video and opens
// "/videoDetail", whose binding adopts the controller for that page alone.
class VideoDetailOpener : public QObject
{
    Q_OBJECT
public:
    using CtrFactory = std::function<std::unique_ptr<VideoDetailCtr>()>;
    using Navigate = RouteHandOver<VideoDetailCtr>::Navigate;

    VideoDetailOpener(ServiceRegistry &registry, CtrFactory factory, Navigate navigate, QObject *parent = nullptr);

    // Answers whether the page opened; without the page the controller goes again. The page
    // reads what `opened` lacks.
    bool openVideoDetailPage(VideoBean video, OpenedVideo opened = {});

    // The route binding (RouteHandOver::adopt).
    VideoDetailCtr *adopt(ServiceRegistry::Owner routeOwner) { return m_handOver.adopt(routeOwner); }

private:
    RouteHandOver<VideoDetailCtr> m_handOver;
    CtrFactory m_factory;
    Navigate m_navigate;
};
