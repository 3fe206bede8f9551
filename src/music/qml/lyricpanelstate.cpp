/*
 * Keeps a lyric panel in step with the music player through two links: the current-song signal
 * reloads the text, and the shared player's value signal feeds the position. start makes both and
 * end drops them; start does its work only once the service is set and the panel is built,
 * whichever comes last. The wide panel adds a coroutine that seeks, plays and, if needed, seeks
 * again.
 */
#include "lyricpanelstate.h"

#include "music/audioplayerservice.h"
#include "music/lyrics/lyrictext.h"
#include "music/musicplayerservice.h"
#include "player/kplayer.h"

LyricPanelState::LyricPanelState(QObject *parent)
    : QObject(parent)
{
}

LyricPanelState::~LyricPanelState()
{
    end();
}

void LyricPanelState::setService(MusicPlayerService *service)
{
    if (service == m_service)
        return;
    // Clears m_started as well as the old links; without that, start would return early for the
    // new service.
    end();
    m_service = service;
    Q_EMIT serviceChanged();
    if (m_complete)
        start();
}

void LyricPanelState::componentComplete()
{
    m_complete = true;
    start();
}

void LyricPanelState::start()
{
    if (m_started || !m_service)
        return;
    m_started = true;
    const auto &song = m_service->currentMusic();
    loadSongLyrics(song ? song->lyrics : std::nullopt);
    m_workers << connect(m_service, &MusicPlayerService::currentMusicChanged, this, [this] {
        const auto &current = m_service->currentMusic();
        loadSongLyrics(current ? current->lyrics : std::nullopt);
    });
    // The shared player is made at the first play; a panel shown before it makes it, so that it
    // has something to listen to when the song starts.
    auto *audio = dynamic_cast<AudioPlayerService *>(m_service->audioPlayer());
    m_player = audio ? audio->ensurePlayer() : m_service->player();
    if (m_player)
        m_playerLink = connect(m_player, &KPlayer::valueChanged, this, &LyricPanelState::feedPosition);
    // Shows the right line at once for a song already under way, not only at the player's next
    // change.
    feedPosition();
}

void LyricPanelState::end()
{
    if (!m_started)
        return;
    m_started = false;
    for (const auto &worker : std::as_const(m_workers))
        disconnect(worker);
    m_workers.clear();
    disconnect(m_playerLink);
    m_playerLink = {};
    m_player = nullptr;
    m_controller.release();
}

void LyricPanelState::loadSongLyrics(const std::optional<QString> &text)
{
    // The signal marks only a change of the flag: going from one song with lyrics to another
    // reloads the controller without it.
    const bool has = hasLyricsText(text);
    if (has)
        m_controller.load(*text);
    if (has != m_hasLyrics) {
        m_hasLyrics = has;
        Q_EMIT hasLyricsChanged();
    }
}

void LyricPanelState::feedPosition()
{
    if (m_service)
        m_controller.setPosition(m_service->position().count());
}

void WideLyricPanelState::playFromLine(qint64 startMs)
{
    QCoro::connect(playFromLineTask(startMs), this, [] {});
}

QCoro::Task<> WideLyricPanelState::playFromLineTask(qint64 startMs)
{
    m_controller.endChoosing();
    // The service may go away during either wait, so a local guarded pointer is tested before each
    // further use; no member is touched after the first wait.
    QPointer<MusicPlayerService> service = m_service;
    if (!service)
        co_return;
    // Read before play, which may take the player over and so hide who owned it.
    const bool owned = service->isOwner();
    auto seeking = service->seekIfOwner(KDuration(startMs));
    co_await std::move(seeking);
    if (!service)
        co_return;
    auto playing = service->play();
    co_await std::move(playing);
    // The song started again from its beginning (the player was another's): bring it to the line.
    if (!owned && service && service->isOwner()) {
        auto again = service->seekIfOwner(KDuration(startMs));
        co_await std::move(again);
    }
}
