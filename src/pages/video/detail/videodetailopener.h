#pragma once

#include "core/registry/serviceregistry.h"
#include "library/records/videobean.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

class VideoDetailCtr;

// Opens the video detail page: "/videoDetail" with a new controller holding the video, which
// the route's binding registers for that page alone.
class VideoDetailOpener : public QObject
{
    Q_OBJECT
public:
    using CtrFactory = std::function<std::unique_ptr<VideoDetailCtr>()>;
    // Opens a route without arguments; answers whether it opened.
    using Navigate = std::function<bool(const QString &route)>;

    VideoDetailOpener(ServiceRegistry &registry, CtrFactory factory, Navigate navigate, QObject *parent = nullptr);

    // Answers whether the page opened.
    bool openVideoDetailPage(VideoBean video);

    // The route binding: a new controller with the video being opened, held by `routeOwner`;
    // none when the route was opened some other way.
    VideoDetailCtr *adopt(ServiceRegistry::Owner routeOwner);

private:
    ServiceRegistry &m_registry;
    CtrFactory m_factory;
    Navigate m_navigate;
    std::optional<VideoBean> m_pending;
    quint64 m_opened = 0;
};
