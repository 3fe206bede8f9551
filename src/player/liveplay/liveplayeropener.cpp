/*
 * Opens the live page in three steps: the new controller goes to the hand-over, a background task
 * starts giving it the channel list, and the result of the navigation is returned.
 */
#include "player/liveplay/liveplayeropener.h"

#include "core/async/background.h"

#include <QPointer>

using namespace Qt::StringLiterals;

LivePlayerOpener::LivePlayerOpener(ServiceRegistry &registry, CtrFactory factory, Navigate navigate, QObject *parent)
    : QObject(parent)
    , m_handOver(registry, u"livePlayer#"_s)
    , m_factory(std::move(factory))
    , m_navigate(std::move(navigate))
{
}

bool LivePlayerOpener::openLivePlayer(int groupIndex, int channelIndex, LiveListBean list)
{
    const auto pending = m_handOver.registerNew(m_factory());
    const QPointer<LivePlayerCtr> guard(pending.ctr);
    // The task holds a guarded pointer, so a controller that is gone before the task starts is
    // skipped.
    runInBackground([guard, groupIndex, channelIndex, list]() -> QCoro::Task<> {
        if (!guard)
            co_return;
        auto handing = guard->setLiveList(groupIndex, channelIndex, list);
        co_await std::move(handing);
    });
    return m_handOver.navigate(pending, m_navigate, u"/livePlayer"_s, u"直播页打开失败"_s);
}
