/*
 * Turns the music player's state into plain values for the views and passes their commands back.
 * Song texts are read from the service at each call, while the player's values are kept in two
 * snapshots that refresh compares and replaces. start links the service's signals and the shared
 * player's value signal, and end drops them. Commands that are coroutines go to runInBackground,
 * so the view does not wait for their result.
 */
#include "musicplayerstate.h"

#include "core/async/background.h"
#include "music/audioplayerservice.h"
#include "music/musicplayerservice.h"
#include "player/api/durationorzero.h"
#include "player/kplayer.h"

using namespace Qt::StringLiterals;

MusicPlayerState::MusicPlayerState(QObject *parent)
    : QObject(parent)
{
}

MusicPlayerState::~MusicPlayerState()
{
    end();
}

void MusicPlayerState::setService(MusicPlayerService *service)
{
    if (service == m_service)
        return;
    // Must come before start: it empties m_links, and start does nothing while that list holds a
    // link.
    end();
    m_service = service;
    if (m_complete)
        start();
    // Emitted after start, because sharedPlayer also notifies through this signal and must already
    // answer the new player.
    Q_EMIT serviceChanged();
    Q_EMIT songChanged();
    Q_EMIT repeatTypeChanged();
    refresh();
}

void MusicPlayerState::componentComplete()
{
    m_complete = true;
    start();
    // Emitted again although the service is the same: start may just have set m_player, which was
    // still null when setService ran before completion.
    Q_EMIT serviceChanged();
    refresh();
}

void MusicPlayerState::start()
{
    // A non-empty m_links doubles as the started mark, so a second call does not connect
    // everything twice.
    if (!m_service || !m_links.isEmpty())
        return;
    m_links << connect(m_service, &MusicPlayerService::currentMusicChanged, this, &MusicPlayerState::songChanged);
    m_links << connect(m_service, &MusicPlayerService::repeatTypeChanged, this, &MusicPlayerState::repeatTypeChanged);
    // The shared player is made at the first play; a view shown before it makes it, so that it
    // has something to follow when the song starts.
    auto *audio = dynamic_cast<AudioPlayerService *>(m_service->audioPlayer());
    m_player = audio ? audio->ensurePlayer() : m_service->player();
    if (m_player)
        m_links << connect(m_player, &KPlayer::valueChanged, this, &MusicPlayerState::refresh);
}

MusicPlayerState::Playback MusicPlayerState::readPlayback() const
{
    // Without a service the defaults stand: not playing, 0 ms long, speed 1.
    if (!m_service)
        return {};
    return {m_service->isPlaying(), durationOrZero(m_service->duration()).count(), m_service->speed()};
}

MusicPlayerState::Progress MusicPlayerState::readProgress() const
{
    if (!m_service)
        return {};
    return {durationOrZero(m_service->position()).count(), durationOrZero(m_service->bufferedPosition()).count()};
}

void MusicPlayerState::refresh()
{
    const Playback playback = readPlayback();
    // The new values are stored before the signal, since its handlers read them back through the
    // getters. When only the position moves, say from 1000 to 1200 ms, this test finds no
    // difference and progressChanged alone is emitted below.
    if (!(playback == m_playback)) {
        m_playback = playback;
        Q_EMIT playbackChanged();
    }
    const Progress progress = readProgress();
    if (!(progress == m_progress)) {
        m_progress = progress;
        Q_EMIT progressChanged();
    }
}

void MusicPlayerState::end()
{
    for (const auto &link : std::as_const(m_links))
        disconnect(link);
    m_links.clear();
    m_player = nullptr;
}

bool MusicPlayerState::hasSong() const
{
    // The song getters rely on this test before they dereference the service and its optional
    // current song.
    return m_service && m_service->hasCurrentMusic();
}

QString MusicPlayerState::songName() const
{
    return hasSong() ? m_service->currentMusic()->nameText() : QString();
}

bool MusicPlayerState::hasArtists() const
{
    return hasSong() && m_service->currentMusic()->artist.has_value();
}

QVariantList MusicPlayerState::artists() const
{
    QVariantList out;
    // A song with an empty artist list passes this test and gives an empty result from the loop,
    // the same as no list; hasArtists tells the two apart.
    if (!hasArtists())
        return out;
    for (const ArtistBean &a : *m_service->currentMusic()->artist)
        out << QVariantMap{{u"id"_s, a.idText()}, {u"name"_s, a.nameText()}};
    return out;
}

QString MusicPlayerState::artistNames() const
{
    if (!hasArtists())
        return {};
    QStringList names;
    for (const ArtistBean &a : *m_service->currentMusic()->artist)
        names << a.nameText();
    // Two artists "A" and "B" give "A/B"; a single name gets no slash.
    return names.join(u'/');
}

QString MusicPlayerState::album() const
{
    return hasSong() ? m_service->currentMusic()->albumText() : QString();
}

QString MusicPlayerState::albumId() const
{
    return hasSong() ? m_service->currentMusic()->albumId.value_or(QString()) : QString();
}

qint64 MusicPlayerState::libraryId() const
{
    return hasSong() ? m_service->currentMusic()->libraryId : 0;
}

QString MusicPlayerState::libraryName() const
{
    return hasSong() ? m_service->currentMusic()->libraryName : QString();
}

QString MusicPlayerState::cover() const
{
    return hasSong() ? m_service->currentMusic()->coverText() : QString();
}

int MusicPlayerState::repeatType() const
{
    return m_service ? m_service->repeatType() : int(MusicPlayerService::ListLoop);
}

bool MusicPlayerState::playing() const
{
    return m_playback.playing;
}

qint64 MusicPlayerState::positionMs() const
{
    // The value of the last refresh, not a fresh read, so it agrees with the last progressChanged.
    return m_progress.positionMs;
}

qint64 MusicPlayerState::durationMs() const
{
    return m_playback.durationMs;
}

qint64 MusicPlayerState::bufferedMs() const
{
    return m_progress.bufferedMs;
}

double MusicPlayerState::speed() const
{
    return m_playback.speed;
}

double MusicPlayerState::minSpeed() const
{
    return MusicPlayerService::kMinSpeed;
}

void MusicPlayerState::togglePlay()
{
    if (m_service)
        runInBackground([service = m_service] { return service->togglePlay(); });
}

void MusicPlayerState::playPrevious()
{
    if (m_service)
        runInBackground([service = m_service] { return service->playPrevious(); });
}

void MusicPlayerState::playNext()
{
    if (m_service)
        runInBackground([service = m_service] { return service->playNext(); });
}

void MusicPlayerState::changeSpeed(double speed)
{
    // The range is not checked here; the service keeps the speed within 0.1 to 5.0.
    if (m_service)
        runInBackground([service = m_service, speed] { return service->setSpeed(speed); });
}

void MusicPlayerState::switchRepeatType()
{
    if (m_service)
        m_service->switchRepeatType();
}

void MusicPlayerState::stop()
{
    if (m_service)
        runInBackground([service = m_service] { return service->stopIfOwner(); });
}

void MusicPlayerState::seekToMs(double milliseconds)
{
    // The conversion drops the fraction, so 1999.7 seeks to 1999 ms. The shown position is left
    // alone and follows at a later refresh.
    if (m_service)
        runInBackground([service = m_service, ms = qint64(milliseconds)] {
            return service->seekIfOwner(KDuration(ms));
        });
}

bool MusicPlayerState::openPlayPage()
{
    // Also covers a missing service, so the call below has one to go to.
    if (!hasSong())
        return false;
    m_service->openPlayPage();
    return true;
}
