/*
 * Opens the player page in a fixed order: the controller is registered, its player prepared, the
 * item handed over in the background, and only then the route is opened.
 */
#include "player/videoplay/videoplayopener.h"

#include "core/log/applogger.h"
#include "core/async/background.h"
#include "player/videoplay/videoplayctr.h"

#include <QPointer>

using namespace Qt::StringLiterals;

VideoPlayOpener::VideoPlayOpener(ServiceRegistry &registry, CtrFactory factory, Navigate navigate, QObject *parent)
    : QObject(parent)
    , m_handOver(registry, u"videoPlay#"_s)
    , m_factory(std::move(factory))
    , m_navigate(std::move(navigate))
{
}

QCoro::Task<bool> VideoPlayOpener::openVideoPlayPage(int sourceIndex, int episodeIndex, VideoBean item,
                                                     OpenedVideo opened)
{
    // The opener and the controller can both be destroyed during the await, so each is watched by
    // a QPointer.
    const QPointer<VideoPlayOpener> self(this);
    const auto pending = m_handOver.registerNew(m_factory());
    const QPointer<VideoPlayCtr> guard(pending.ctr);
    auto preparing = pending.ctr->initPlayer();
    co_await std::move(preparing);
    // m_handOver is a member of the opener, so the pending entry can be dropped only while the
    // opener lives.
    if (!self || !guard) {
        if (self)
            m_handOver.drop(pending);
        co_return false;
    }
    // Not awaited, so a slow library load doesn't hold back the page.
    runInBackground([guard, sourceIndex, episodeIndex, item, opened]() -> QCoro::Task<> {
        if (!guard)
            co_return;
        auto handing = guard->setPlayData(sourceIndex, episodeIndex, item, opened);
        co_await std::move(handing);
    });
    co_return m_handOver.navigate(pending, m_navigate, u"/videoPlay"_s, u"播放页打开失败"_s);
}
