/*
 * Runs one audio player for whichever owner called play() last. init() has to come first, because
 * no player is made before it; play() then makes the player if needed, hands it over to the new
 * owner and opens the address, through the cache's proxy when there is a cache. Player values go
 * to the handler, whose signals refresh the desktop controls, and commands from those controls
 * travel back through the handler to the owner. m_owner decides who gets the player's events, and
 * onClose() shuts the player down and prevents a new one.
 */
#include "music/audioplayerservice.h"

#include "core/async/background.h"
#include "core/log/applogger.h"
#include "music/audioplayerhandler.h"
#include "music/audiosession.h"
#include "music/mediaartaddress.h"
#include "core/platform/mprisbridge.h"
#include "player/api/audioplayerowner.h"
#include "player/cache/mediacacheservice.h"
#include "player/kplayer.h"

using namespace Qt::StringLiterals;

AudioPlayerService::AudioPlayerService(QObject *parent)
    : AudioPlayerService(Deps{}, parent)
{
}

AudioPlayerService::AudioPlayerService(Deps deps, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(deps))
{
}

AudioPlayerService::~AudioPlayerService()
{
    onClose();
}

KPlayerCallbacks AudioPlayerService::buildCallbacks()
{
    KPlayerCallbacks callbacks;
    callbacks.onPlayingChanged = [this](bool playing) {
        // A zero duration means no length is known yet, so the owner is not told of the change.
        // The session is activated regardless, on a change to paused as well.
        if (m_owner && m_player && m_player->value().duration() != KDuration(0))
            m_owner->onPlayingChanged(playing);
        activateSession();
    };
    callbacks.onCompleted = [this] {
        if (m_owner)
            m_owner->onCompleted();
    };
    callbacks.onPosition = [this](KDuration position) {
        // Positions reported while the player is not playing are held back from the owner.
        if (m_owner && m_player && m_player->value().isPlaying())
            m_owner->onPosition(position);
    };
    callbacks.onDuration = [this](KDuration duration) {
        if (m_owner && duration != KDuration(0))
            m_owner->onDuration(duration);
    };
    callbacks.onError = [this](const QString &message) {
        if (m_owner && !message.trimmed().isEmpty())
            m_owner->onError(message);
    };
    return callbacks;
}

QCoro::Task<> AudioPlayerService::init()
{
    if (m_started)
        co_return;
    // Set before the first co_await, so a second init() returns at once while the first still
    // waits for the session. The handler is made in the same stretch, because onPlayerValue() uses
    // it unchecked as soon as ensurePlayer() may build a player.
    m_started = true;
    m_handler = new AudioPlayerHandler(this, AudioNotificationConfig{}, this);
    m_session = m_deps.session;
    if (m_session) {
        auto configuring = m_session->configure(AudioSessionConfiguration::music());
        co_await std::move(configuring);
        subscribeSession();
    }
    if (m_deps.mediaControls)
        startMediaControls();
}

KPlayer *AudioPlayerService::ensurePlayer()
{
    // A player that exists is returned even after onClose(), then already disposed, which is why
    // callers check isDisposed(). Null comes back before init(), or after a close when none was
    // made.
    if (m_player || !m_started || m_closed)
        return m_player;
    KPlayer::Deps playerDeps;
    playerDeps.settings = m_deps.settings;
    playerDeps.mpvOptions = m_deps.mpvOptions;
    KPlayerOptions options;
    options.kind = u"MPV"_s;
    options.audioOnly = true;
    m_player = new KPlayer(std::move(playerDeps), buildCallbacks(), options, this);
    m_playerListener = connect(m_player, &KPlayer::valueChanged, this, &AudioPlayerService::onPlayerValue);
    return m_player;
}

void AudioPlayerService::startMediaControls()
{
    MprisBridge::Hooks hooks;
    hooks.positionUs = [this]() -> qint64 {
        return m_player ? std::chrono::duration_cast<std::chrono::microseconds>(m_player->value().position()).count()
                        : 0;
    };
    hooks.setVolume = [this](double volume) {
        // The controls count volume from 0 to 1 and the player in percent: 0.5 becomes 50 here,
        // and updateMediaControlsState() divides by 100 on the way back.
        if (m_player && !m_player->isDisposed())
            m_player->setVolume(volume * 100.0);
    };
    hooks.raise = m_deps.raiseWindow;
    m_bridge = new MprisBridge(std::move(hooks), this);
    // Without a session bus the bridge has said so once; playback goes on without it.
    m_bridge->start();
    updateMediaControlsState();
    connect(m_handler, &AudioPlayerHandler::playbackStateChanged, this, &AudioPlayerService::updateMediaControlsState);
    connect(m_handler, &AudioPlayerHandler::mediaItemChanged, this, &AudioPlayerService::updateMediaControlsTrack);
    connect(this, &AudioPlayerService::seeked, m_bridge, [this](KDuration position) {
        m_bridge->announceSeek(std::chrono::duration_cast<std::chrono::microseconds>(position).count());
    });
    // The handler is the context object of these connections, so they end with it. A slot cannot
    // await, so each command's task is run in the background.
    AudioPlayerHandler *h = m_handler;
    connect(m_bridge, &MprisBridge::playRequested, h, [h] { runInBackground([h] { return h->play(); }); });
    connect(m_bridge, &MprisBridge::pauseRequested, h, [h] { runInBackground([h] { return h->pause(); }); });
    connect(m_bridge, &MprisBridge::playPauseRequested, h, [h] { runInBackground([h] { return h->click(); }); });
    connect(m_bridge, &MprisBridge::stopRequested, h, [h] { runInBackground([h] { return h->stop(); }); });
    connect(m_bridge, &MprisBridge::nextRequested, h, [h] { runInBackground([h] { return h->skipToNext(); }); });
    connect(m_bridge, &MprisBridge::previousRequested, h,
            [h] { runInBackground([h] { return h->skipToPrevious(); }); });
    connect(m_bridge, &MprisBridge::seekRequested, h, [h](qint64 positionUs) {
        const auto position = std::chrono::duration_cast<KDuration>(std::chrono::microseconds(positionUs));
        runInBackground([h, position] { return h->seek(position); });
    });
}

void AudioPlayerService::updateMediaControlsState()
{
    if (!m_bridge || !m_player)
        return;
    const KPlayerValue &v = m_player->value();
    MprisPlayback p;
    // Stopped: completed, or nothing loaded (a stop clears the length).
    const bool stopped = v.isCompleted() || (!v.isPlaying() && v.duration() == KDuration(0));
    // Playing wins over a missing length. Not playing with a length of 200 s gives Paused; not
    // playing with length 0 gives Stopped.
    p.status = stopped ? MprisPlayback::Status::Stopped
                       : (v.isPlaying() ? MprisPlayback::Status::Playing : MprisPlayback::Status::Paused);
    p.rate = v.speed();
    // Clamped because the controls are given at most 1.0: a player volume of 130 goes out as 1.0.
    p.volume = std::clamp(v.volume() / 100.0, 0.0, 1.0);
    p.controllable = m_owner != nullptr;
    m_bridge->setPlayback(p);
}

void AudioPlayerService::updateMediaControlsTrack()
{
    if (!m_bridge)
        return;
    const std::optional<AudioMediaItem> &item = m_handler->mediaItem();
    if (!item) {
        m_bridge->setTrack(std::nullopt);
        return;
    }
    MprisTrack track;
    track.id = item->id;
    track.title = item->title;
    track.album = item->album;
    track.artist = item->artist;
    // An unknown or zero length leaves lengthUs unset, so the controls are not shown a track of
    // length zero.
    if (item->duration && *item->duration > KDuration(0))
        track.lengthUs = std::chrono::duration_cast<std::chrono::microseconds>(*item->duration).count();
    track.artUrl = mediaControlsArtUrl(item->artUri, m_deps.images ? m_deps.images() : nullptr);
    m_bridge->setTrack(track);
}

void AudioPlayerService::subscribeSession()
{
    // The connections are kept in a list so that onClose() can cut them: the session is handed in
    // through Deps and may outlive this service.
    AudioSession *s = m_session;
    m_sessionSubscriptions << connect(s, &AudioSession::interruption, this, [this](bool begin, const QString &type) {
        AppLogger::error(u"AudioSession监听===>"_s + (begin ? u"true"_s : u"false"_s) + u"  "_s + type);
        if (AudioPlayerOwner *owner = m_owner)
            runInBackground([owner] { return owner->pauseIfOwner(); });
    });
    m_sessionSubscriptions << connect(s, &AudioSession::becomingNoisy, this, [this] {
        AppLogger::error(u"触发耳机插拔"_s);
        if (AudioPlayerOwner *owner = m_owner)
            runInBackground([owner] { return owner->pauseIfOwner(); });
    });
    m_sessionSubscriptions << connect(s, &AudioSession::devicesChanged, this,
                                      [](const QStringList &added, const QStringList &removed) {
                                          AppLogger::error(u"设备增加: "_s + added.join(u", "_s));
                                          AppLogger::error(u"设备删除: "_s + removed.join(u", "_s));
                                      });
}

void AudioPlayerService::activateSession()
{
    // The task below may outlast the session, so it holds a guarded pointer and tests it again
    // after the wait for configure().
    QPointer<AudioSession> session = m_session;
    if (!session)
        return;
    runInBackground([session]() -> QCoro::Task<> {
        if (session && !session->isConfigured()) {
            auto configuring = session->configure(AudioSessionConfiguration::music());
            co_await std::move(configuring);
        }
        if (!session)
            co_return;
        auto activating = session->setActive(true);
        const std::optional<QString> error = co_await std::move(activating);
        // A refusal is only logged; playback is not stopped for it.
        if (error)
            AppLogger::error(u"setActive error: "_s + *error);
    });
}

void AudioPlayerService::onPlayerValue(const KPlayerValue &value)
{
    // Runs on every value change, position ticks included. publishMediaItem() drops the repeats,
    // but has to be asked each time because the duration may become known only after opening.
    m_handler->setPlaybackState(AudioPlaybackState::fromValue(value));
    publishMediaItem();
}

bool AudioPlayerService::isOwner(const AudioPlayerOwner *service) const
{
    // A null argument is never the owner, even while there is none.
    return service && m_owner == service;
}

QCoro::Task<> AudioPlayerService::play(AudioPlayerOwner *owner, KHeaders headers, bool autoPlay, QString url,
                                       std::optional<KDuration> start)
{
    if (!owner || !ensurePlayer())
        co_return;
    // Any co_await below may let the service, the player or the cache be destroyed, so guarded
    // pointers are taken now and tested again after the waits.
    QPointer<AudioPlayerService> self(this);
    QPointer<KPlayer> player = m_player;
    MediaCacheService *cache = m_deps.audioCache ? m_deps.audioCache() : nullptr;
    QPointer<MediaCacheService> cacheGuard(cache);
    // The same owner moving to another track skips this part and opens the new address directly.
    if (owner != m_owner) {
        // The old owner is told first, and m_owner still names it until setOwner() below, so
        // events raised by the stop do not reach the new owner.
        if (m_owner)
            m_owner->onOwnerLost();
        auto stopping = player->stop();
        co_await std::move(stopping);
        if (cacheGuard) {
            auto streams = cacheGuard->stopStreams();
            co_await std::move(streams);
        }
        if (!self || !player || player->isDisposed())
            co_return;
    }
    // Set before opening, so the events of the new media go to the new owner.
    setOwner(owner);
    QString address = url;
    if (cacheGuard) {
        // The headers are passed on here without a move, because open() still needs them below.
        auto proxying = cacheGuard->getProxyUrl(headers, url);
        address = co_await std::move(proxying);
        if (!self || !player || player->isDisposed())
            co_return;
    }
    auto opening = player->open(std::move(headers), autoPlay, std::move(address), start);
    co_await std::move(opening);
}

void AudioPlayerService::setOwner(AudioPlayerOwner *owner)
{
    if (owner != m_owner) {
        // Forgetting the last item forces the next publish. If both owners have an item with id
        // "5" and 180 s, the controls would otherwise keep the former owner's title and cover.
        m_lastMediaItemId.reset();
        m_lastMediaItemDuration = KDuration(0);
    }
    m_owner = owner;
    publishMediaItem();
    // Whether there is an owner decides if the controls are usable, so their state is sent again
    // even when the player did not change.
    updateMediaControlsState();
}

void AudioPlayerService::publishMediaItem()
{
    if (!m_owner || !m_handler)
        return;
    const KDuration duration = m_player ? m_player->value().duration() : KDuration(0);
    const std::optional<AudioMediaItem> item = m_owner->buildMediaItem(duration);
    if (!item)
        return;
    const KDuration itemDuration = item->duration.value_or(KDuration(0));
    // An item may go out first with duration 0 and once more when 200 s is known; later values
    // with the same id and 200 s publish nothing. A change of title alone does not count as a
    // change.
    if (m_lastMediaItemId == item->id && m_lastMediaItemDuration == itemDuration)
        return;
    m_lastMediaItemId = item->id;
    m_lastMediaItemDuration = itemDuration;
    m_handler->setMediaItem(*item);
}

void AudioPlayerService::ownerSeeked(KDuration position)
{
    Q_EMIT seeked(position);
}

void AudioPlayerService::forgetOwner(const AudioPlayerOwner *service)
{
    // A late call from a former owner leaves the present one in place. The player itself is not
    // stopped here.
    if (m_owner == service)
        m_owner = nullptr;
}

void AudioPlayerService::onClose()
{
    // Set first, so ensurePlayer() makes no new player from here on. The destructor calls this
    // method again; the second run finds the connections cleared, the cache function emptied and
    // the player disposed, and skips those steps.
    m_closed = true;
    for (const QMetaObject::Connection &c : std::as_const(m_sessionSubscriptions))
        disconnect(c);
    m_sessionSubscriptions.clear();
    // Cut before the player is disposed, so values it reports while closing no longer reach the
    // handler.
    disconnect(m_playerListener);
    if (m_bridge)
        m_bridge->stop();
    if (m_deps.audioCache) {
        // The release is not awaited, so the task holds a guarded pointer of its own and does not
        // use this service, which may be gone by then.
        if (MediaCacheService *cache = m_deps.audioCache())
            runInBackground([cache = QPointer<MediaCacheService>(cache)]() -> QCoro::Task<> {
                if (cache) {
                    auto releasing = cache->release();
                    co_await std::move(releasing);
                }
            });
        m_deps.audioCache = {};
    }
    if (m_player && !m_player->isDisposed())
        m_player->dispose();
}
