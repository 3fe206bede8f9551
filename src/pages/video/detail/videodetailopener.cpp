/*
 * Registers a freshly made controller and gives it the video before navigation starts; the
 * registration passed to the navigate call is the same one, and the caller gets back that call's
 * answer.
 */
#include "pages/video/detail/videodetailopener.h"

#include "pages/video/detail/videodetailctr.h"

using namespace Qt::StringLiterals;

VideoDetailOpener::VideoDetailOpener(ServiceRegistry &registry, CtrFactory factory, Navigate navigate, QObject *parent)
    : QObject(parent)
    , m_handOver(registry, u"videoDetail#"_s)
    , m_factory(std::move(factory))
    , m_navigate(std::move(navigate))
{
}

bool VideoDetailOpener::openVideoDetailPage(VideoBean video, OpenedVideo opened)
{
    // Without a factory nothing is registered.
    if (!m_factory)
        return false;
    const auto pending = m_handOver.registerNew(m_factory());
    pending.ctr->setVideo(std::move(video), std::move(opened));
    return m_handOver.navigate(pending, m_navigate, u"/videoDetail"_s, u"详情页打开失败"_s);
}
