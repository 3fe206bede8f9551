/*
 * Connects the player's bars and panels to the page controller, its engine and its stream cache.
 * VideoPlayBarState computes most values from the controller at each read and forwards the
 * controller's signals as its own, so that bindings read again; the resolution text is the one
 * derived value it caches. The track panels work in two steps: asking for the entries stores the
 * list, and choosing by index looks the track up in that stored list. Commands that are coroutines
 * are started in the background and not waited for. Controller, player and cache are held in
 * QPointers, so one that has been destroyed reads as null.
 */
#include "player/videoplay/bars/videoplaybarstate.h"

#include "core/i18n/translate.h"
#include "core/async/background.h"
#include "core/util/textformat.h"
#include "library/driver/headermapvalues.h"
#include "player/kplayer.h"
#include "player/cache/mediacacheservice.h"
#include "player/videoplay/bars/playerbartexts.h"
#include "player/videoplay/videoplayctr.h"

#include <QMetaMethod>

using namespace Qt::StringLiterals;

namespace {

// The panel entries of `tracks`: [{label, current}], current by the id of the engine's current track.
template<typename Track>
QVariantList barTrackEntries(const QList<Track> &tracks, const std::optional<QString> &current,
                             QString (*label)(const Track &))
{
    QVariantList out;
    // Two empty optionals compare equal, so without the has_value() test each track lacking an id
    // would be marked current whenever the engine reports no current one.
    for (const Track &t : tracks)
        out.append(QVariantMap{{u"label"_s, label(t)}, {u"current"_s, current.has_value() && t.id == current}});
    return out;
}

// Hands `track` to the controller without waiting.
template<typename Track>
void barSelectTrack(VideoPlayCtr *controller, Track track, QCoro::Task<> (VideoPlayCtr::*select)(Track))
{
    // The controller may be destroyed before the background task gets to run. The weak pointer
    // lets the task notice this and end without doing anything.
    const QPointer<VideoPlayCtr> ctr = controller;
    runInBackground([ctr, track, select]() -> QCoro::Task<> {
        if (!ctr)
            co_return;
        auto selecting = (ctr.data()->*select)(track);
        co_await std::move(selecting);
    });
}

} // namespace

VideoPlayBarState::VideoPlayBarState(QObject *parent)
    : QObject(parent)
{
}

VideoPlayCtr *VideoPlayBarState::controller() const
{
    return m_ctr;
}

void VideoPlayBarState::setController(VideoPlayCtr *ctr)
{
    if (ctr == m_ctr)
        return;
    // Drops each connection from the old controller to this object, so that its later signals no
    // longer reach the bars.
    if (m_ctr)
        disconnect(m_ctr, nullptr, this, nullptr);
    m_ctr = ctr;
    if (ctr) {
        connect(ctr, &VideoPlayCtr::itemChanged, this, &VideoPlayBarState::itemChanged);
        // Index changes are announced as itemChanged too, because the source index, the episode
        // index and extraText all notify through that signal.
        connect(ctr, &VideoPlayCtr::indexesChanged, this, &VideoPlayBarState::itemChanged);
        // updateResolution() runs first so that it already listens to the new player when the
        // bindings are told to read again.
        connect(ctr, &VideoPlayCtr::playerChanged, this, [this] {
            updateResolution();
            Q_EMIT controllerChanged();
        });
        // Qt clears QPointers before it emits destroyed(), so m_ctr is already null here. The
        // update detaches from the player, and the bindings then read their values for no
        // controller.
        connect(ctr, &QObject::destroyed, this, [this] {
            updateResolution();
            Q_EMIT controllerChanged();
            Q_EMIT itemChanged();
        });
    }
    updateResolution();
    Q_EMIT controllerChanged();
    Q_EMIT itemChanged();
}

KPlayer *VideoPlayBarState::player() const
{
    return m_ctr ? m_ctr->player() : nullptr;
}

void VideoPlayBarState::updateResolution()
{
    KPlayer *p = player();
    // The connection to the engine is renewed only when the player differs from the last one seen.
    // This function is also the slot for valueChanged, so it runs again on each of those signals
    // with the same player.
    if (p != m_player) {
        disconnect(m_valueConnection);
        m_player = p;
        if (p)
            m_valueConnection = connect(p, &KPlayer::valueChanged, this, &VideoPlayBarState::updateResolution);
    }
    static const QMetaMethod changed = QMetaMethod::fromSignal(&VideoPlayBarState::resolutionChanged);
    // With nobody listening, the tracks are not read on each player change. The text is only
    // marked stale, and resolutionText() works it out when asked.
    if (!isSignalConnected(changed)) {
        m_resolutionStale = true;
        return;
    }
    const QString text = p ? PlayerBarTexts::resolutionText(p->getVideoTracks()) : QString();
    m_resolutionStale = false;
    // Value changes that leave the text as it was emit nothing, which spares the bindings a
    // needless update.
    if (text != m_resolution) {
        m_resolution = text;
        Q_EMIT resolutionChanged();
    }
}

QString VideoPlayBarState::resolutionText() const
{
    // Refreshes the cached text inside a const getter, hence the mutable fields. It emits no
    // signal, since the caller is receiving the new value anyway.
    if (m_resolutionStale) {
        KPlayer *p = player();
        m_resolution = p ? PlayerBarTexts::resolutionText(p->getVideoTracks()) : QString();
        m_resolutionStale = false;
    }
    return m_resolution;
}

VideoCacheService *VideoPlayBarState::videoCache() const
{
    return m_ctr ? m_ctr->videoCache() : nullptr;
}

bool VideoPlayBarState::tvMode() const
{
    return m_ctr && m_ctr->tvMode();
}

QString VideoPlayBarState::itemName() const
{
    return m_ctr ? m_ctr->item().name : QString();
}

QString VideoPlayBarState::logo() const
{
    return m_ctr ? m_ctr->item().logo : QString();
}

QVariantMap VideoPlayBarState::logoHeaders() const
{
    if (!m_ctr || !m_ctr->facade())
        return {};
    return headerMapToVariant(m_ctr->facade()->getDriverHeaders());
}

QString VideoPlayBarState::extraText() const
{
    if (!m_ctr || !m_ctr->item().groups || m_ctr->item().groups->isEmpty())
        return {};
    const QList<VideoGroupBean> &groups = *m_ctr->item().groups;
    const int s = m_ctr->sourceIndex();
    // The source index is checked against the groups, as it may lie outside the current item's
    // list.
    if (s < 0 || s >= groups.size())
        return {};
    const std::optional<VideoPlayBean> entry = m_ctr->currentEpisode();
    // Source "S1" with episode "E2" gives "S1 - E2"; without a current episode the text ends after
    // the dash.
    return groups.at(s).name + u" - "_s + (entry ? entry->name : QString());
}

QVariantList VideoPlayBarState::sources() const
{
    QVariantList out;
    if (!m_ctr || !m_ctr->item().groups)
        return out;
    for (const VideoGroupBean &g : *m_ctr->item().groups) {
        QVariantList episodes;
        episodes.reserve(g.episodes.size());
        // Passes on just the id and name of each episode, the two keys
        // EpisodeSelectPanelState::setEpisodes() reads.
        for (const VideoPlayBean &e : g.episodes)
            episodes.append(QVariantMap{{u"id"_s, e.id}, {u"name"_s, e.name}});
        out.append(QVariantMap{{u"name"_s, g.name}, {u"episodes"_s, episodes}});
    }
    return out;
}

int VideoPlayBarState::sourceIndex() const
{
    return m_ctr ? m_ctr->sourceIndex() : 0;
}

int VideoPlayBarState::episodeIndex() const
{
    return m_ctr ? m_ctr->episodeIndex() : 0;
}

void VideoPlayBarState::playPrevious()
{
    if (m_ctr)
        m_ctr->previous();
}

void VideoPlayBarState::playNext()
{
    if (m_ctr)
        m_ctr->next();
}

QVariantList VideoPlayBarState::audioEntries()
{
    KPlayer *p = player();
    // The list is kept so that a later chooseAudio() index refers to the entries the panel was
    // given, even if the engine's tracks have changed since.
    m_audioEntries = p ? p->getAudioTracks().value_or(QList<KAudioTrack>()) : QList<KAudioTrack>();
    return barTrackEntries(m_audioEntries, p ? p->getCurrentAudioTrack().value_or(KAudioTrack{}).id : std::nullopt,
                           PlayerBarTexts::audioTrackLabel);
}

void VideoPlayBarState::chooseAudio(int index)
{
    // Before the first audioEntries() call the stored list is empty, so every index is ignored. So
    // is an index left over from a longer list.
    if (m_ctr && index >= 0 && index < m_audioEntries.size())
        barSelectTrack(m_ctr, m_audioEntries.at(index), &VideoPlayCtr::setAudioTrack);
}

QVariantList VideoPlayBarState::subtitleEntries()
{
    KPlayer *p = player();
    // m_ctr needs no test of its own in this branch: player() returns null without a controller,
    // so a non-null `p` implies one.
    m_subtitleEntries = p ? PlayerBarTexts::subtitleEntries(p->driverName(), p->getSubtitleTracks(),
                                                            m_ctr->currentEpisode(), m_ctr->urlIndex())
                          : QList<KSubtitleTrack>();
    return barTrackEntries(m_subtitleEntries,
                           p ? p->getCurrentSubtitleTrack().value_or(KSubtitleTrack{}).id : std::nullopt,
                           PlayerBarTexts::subtitleTrackLabel);
}

void VideoPlayBarState::chooseSubtitle(int index)
{
    // The stored list may also hold external subtitles that the engine did not report; they go to
    // the controller in the same way as its own tracks.
    if (m_ctr && index >= 0 && index < m_subtitleEntries.size())
        barSelectTrack(m_ctr, m_subtitleEntries.at(index), &VideoPlayCtr::setSubtitleTrack);
}

QVariantMap VideoPlayBarState::mediaInfo() const
{
    QVariantMap out;
    const std::optional<VideoPlayBean> entry = m_ctr ? m_ctr->currentEpisode() : std::nullopt;
    // Each key is filled in even without an episode, so the panel can read them all. A missing
    // name becomes "null" and the other texts become empty.
    out.insert(u"hasEntry"_s, entry.has_value());
    out.insert(u"cover"_s, entry ? entry->cover : QString());
    out.insert(u"name"_s, entry ? entry->name : u"null"_s);
    out.insert(u"premiereDate"_s, entry ? entry->premiereDate : QString());
    out.insert(u"synopsis"_s,
               entry && !entry->overview.isEmpty() ? translate(u"synopsis"_s) + u": "_s + entry->overview : QString());
    QString file;
    // A present `entry` can only have come from the controller, so m_ctr is non-null once the
    // first test passes.
    if (entry && entry->links && m_ctr->urlIndex() >= 0 && m_ctr->urlIndex() < entry->links->size()) {
        const PlayLinkBean &link = entry->links->at(m_ctr->urlIndex());
        if (!link.path.isEmpty())
            file = translate(u"file"_s) + u": "_s + link.url;
    }
    out.insert(u"file"_s, file);
    KPlayer *p = player();
    // The optionals are handed on as they are, because infoSection() tells them apart: an absent
    // list gives the "missing" text, while an empty one gives no text and no cards.
    const auto videos = p ? p->getVideoTracks() : std::nullopt;
    const auto audios = p ? p->getAudioTracks() : std::nullopt;
    const auto subtitles = p ? p->getSubtitleTracks() : std::nullopt;
    out.insert(u"sections"_s, QVariantList{PlayerBarTexts::infoSection(u"video_info"_s, u"no_video_info"_s, videos,
                                                                       PlayerBarTexts::videoTrackLines),
                                           PlayerBarTexts::infoSection(u"audio_info"_s, u"no_audio_info"_s, audios,
                                                                       PlayerBarTexts::audioTrackLines),
                                           PlayerBarTexts::infoSection(u"subtitle_info"_s, u"no_subtitle_info"_s,
                                                                       subtitles, PlayerBarTexts::subtitleTrackLines)});
    return out;
}

QVariantList VideoPlayBarState::playSources() const
{
    QVariantList out;
    const std::optional<VideoPlayBean> episode = m_ctr ? m_ctr->currentEpisode() : std::nullopt;
    if (!episode || !episode->links)
        return out;
    // The position in this list is the link index, so a card's place can be passed straight to
    // choosePlaySource().
    for (qsizetype i = 0; i < episode->links->size(); ++i)
        out.append(PlayerBarTexts::playSourceCard(episode->links->at(i), i == m_ctr->urlIndex()));
    return out;
}

bool VideoPlayBarState::choosePlaySource(int index)
{
    // Choosing the link already playing does nothing, so playback is not restarted.
    if (!m_ctr || index == m_ctr->urlIndex())
        return false;
    const QPointer<VideoPlayCtr> ctr = m_ctr;
    runInBackground([ctr, index]() -> QCoro::Task<> {
        if (!ctr)
            co_return;
        auto starting = ctr->startPlayback(true, index);
        co_await std::move(starting);
    });
    // True means that the restart was handed to the background, not that playback has begun or
    // succeeded.
    return true;
}

void KPlayerCommands::setPlayer(KPlayer *player)
{
    if (player == m_player)
        return;
    m_player = player;
    Q_EMIT playerChanged();
}

void KPlayerCommands::togglePlay()
{
    // The task holds the player that was set at the time of the call. Switching to another player
    // before it runs does not redirect the command.
    const QPointer<KPlayer> p = m_player;
    runInBackground([p]() -> QCoro::Task<> {
        if (!p)
            co_return;
        auto toggling = p->togglePlay();
        co_await std::move(toggling);
    });
}

void KPlayerCommands::seekTo(double milliseconds)
{
    const QPointer<KPlayer> p = m_player;
    // Negative positions become 0 and fractions are cut off: -20 gives 0 and 1500.9 gives 1500.
    const KDuration to(qint64(std::max(0.0, milliseconds)));
    runInBackground([p, to]() -> QCoro::Task<> {
        if (!p)
            co_return;
        auto seeking = p->seekTo(to);
        co_await std::move(seeking);
    });
}

void KPlayerCommands::setVolume(double volume)
{
    // A direct call, unlike the two commands above, so it takes effect without a background task.
    // With no player the volume is dropped.
    if (m_player)
        m_player->setVolume(volume);
}

VideoCacheService *NetworkSpeedState::cacheService() const
{
    return m_service;
}

void NetworkSpeedState::setCacheService(VideoCacheService *service)
{
    if (service == m_service)
        return;
    // The old cache must be disconnected first, or its progress would go on refreshing the badge.
    if (m_service)
        disconnect(m_service, nullptr, this, nullptr);
    m_service = service;
    // Each progress report is passed on as changed(), which makes bindings read both `active` and
    // `text` again.
    if (service)
        connect(service, &VideoCacheService::progressChanged, this, &NetworkSpeedState::changed);
    Q_EMIT changed();
}

bool NetworkSpeedState::active() const
{
    return m_service && m_service->cacheProgress().active;
}

QString NetworkSpeedState::text() const
{
    // active() is true only with a service present, so the pointer can be used in that branch. An
    // inactive stream gives an empty text rather than a speed of zero.
    return active() ? formatByteCount(m_service->cacheProgress().speed) + u"/s"_s : QString();
}
