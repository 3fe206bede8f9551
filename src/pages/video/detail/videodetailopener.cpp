#include "pages/video/detail/videodetailopener.h"

#include "core/log/applogger.h"
#include "pages/video/detail/videodetailctr.h"

using namespace Qt::StringLiterals;

VideoDetailOpener::VideoDetailOpener(ServiceRegistry &registry, CtrFactory factory, Navigate navigate, QObject *parent)
    : QObject(parent)
    , m_registry(registry)
    , m_factory(std::move(factory))
    , m_navigate(std::move(navigate))
{
}

bool VideoDetailOpener::openVideoDetailPage(VideoBean video)
{
    m_pending = std::move(video);
    const bool shown = m_navigate && m_navigate(u"/videoDetail"_s);
    m_pending.reset();
    if (!shown)
        AppLogger::error(u"详情页打开失败"_s);
    return shown;
}

VideoDetailCtr *VideoDetailOpener::adopt(ServiceRegistry::Owner routeOwner)
{
    if (!m_pending || !m_factory)
        return nullptr;
    // A tag of its own per opening: an earlier detail page may still be open below.
    const QString tag = u"videoDetail#"_s + QString::number(++m_opened);
    VideoDetailCtr *ctr = m_registry.registerService(m_factory(), tag, routeOwner);
    ctr->setVideo(*std::exchange(m_pending, std::nullopt));
    return ctr;
}
