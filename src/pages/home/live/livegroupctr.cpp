/*
 * Shows one channel group of a live library and opens its channels in the player. Loading and
 * opening each build a LiveFacade from the library record kept at construction and handle the
 * answer in a callback bound to this object. Each path through those callbacks ends in
 * channelsLoaded or channelOpened, failures included.
 */
#include "pages/home/live/livegroupctr.h"

#include "library/facade/libraryfacade.h"

#include <QCoroTask>

using namespace Qt::StringLiterals;

LiveGroupCtr::LiveGroupCtr(Deps deps, LibraryBean library, int groupIndex, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(deps))
    , m_library(std::move(library))
    , m_groupIndex(groupIndex)
{
}

QString LiveGroupCtr::tagOf(qint64 libraryId, int groupIndex)
{
    // Library 12 and group 3 give "live=12&group=3", so the same group position in two libraries
    // gets two tags.
    return u"live="_s + QString::number(libraryId) + u"&group="_s + QString::number(groupIndex);
}

void LiveGroupCtr::onInit()
{
    loadChannels();
}

QVariantList LiveGroupCtr::channels() const
{
    QVariantList out;
    out.reserve(m_channels.size());
    for (const LiveChannelBean &c : m_channels)
        out << QVariant::fromValue(c);
    return out;
}

void LiveGroupCtr::setState(PageStateBean state)
{
    // Signals even when the state is unchanged, so every reload is announced.
    m_state = std::move(state);
    Q_EMIT stateChanged();
}

void LiveGroupCtr::loadChannels()
{
    setState(PageStateBean::loading());
    // Here channelsLoaded comes before loadChannels() returns, so a listener has to be connected
    // before the call.
    if (!m_deps.drivers) {
        setState(PageStateBean::error());
        Q_EMIT channelsLoaded();
        return;
    }
    QCoro::connect(LiveFacade(*m_deps.drivers, m_library).getLiveGroup(m_groupIndex), this,
                   [this](const DriverResult<LiveGroupBean> &result) {
                       // Success without data counts as a failure too. Channels from an earlier
                       // load stay in m_channels.
                       if (!result.success || !result.data) {
                           setState(PageStateBean(KStatusType::ERROR,
                                                  userFailureText(result, FailureStage::Browse,
                                                                  failureHost(m_library.urlText()))));
                           Q_EMIT channelsLoaded();
                           return;
                       }
                       // A group whose channel list is absent is treated as one with no channels
                       // and ends EMPTY, not ERROR. The channels are replaced before the state
                       // changes, so whoever reacts to MAIN already finds the new ones.
                       m_channels = result.data->channels.value_or(QList<LiveChannelBean>());
                       Q_EMIT channelsChanged();
                       setState(m_channels.isEmpty() ? PageStateBean::empty() : PageStateBean::main());
                       Q_EMIT channelsLoaded();
                   });
}

void LiveGroupCtr::openChannel(int channelIndex)
{
    if (!m_deps.drivers) {
        Q_EMIT channelOpened(false);
        return;
    }
    // The player takes a group and a channel position within the whole list, and m_channels holds
    // just this group, so the list is asked for again.
    QCoro::connect(LiveFacade(*m_deps.drivers, m_library).getLiveList(), this,
                   [this, channelIndex](const DriverResult<LiveListBean> &result) {
                       if (!result.success || !result.data) {
                           // Said by cause: the list's server text stays in the driver's log line.
                           if (m_deps.toast)
                               m_deps.toast(userFailureText(result, FailureStage::Browse,
                                                            failureHost(m_library.urlText())));
                           Q_EMIT channelOpened(false);
                           return;
                       }
                       // Without an openLivePlayer function the test stops at its left side and
                       // channelOpened reports false.
                       const bool opened = m_deps.openLivePlayer
                                           && m_deps.openLivePlayer(m_groupIndex, channelIndex, *result.data);
                       Q_EMIT channelOpened(opened);
                   });
}
