/*
 * Runs the music queue: takes a song by index, finds an address that plays, hands it to the audio
 * player and reports progress to the song's library. Starting a queued song goes through
 * playIndex(), a coroutine that raises m_generation, so that an older run can notice after a wait
 * that it has been overtaken and give up. On the way m_current is refined from the queue's entry
 * to the library's detail and then to the resolved address. The player's callbacks send the
 * reports and, at the end of a song, start the next one.
 */
#include "music/musicplayerservice.h"

#include "core/async/background.h"
#include "core/i18n/translate.h"
#include "core/log/applogger.h"
#include "core/log/redact.h"
#include "core/settings/settingservice.h"
#include "library/driver/drivermanager.h"
#include "library/play/playlinkresolver.h"
#include "library/progress/playprogressreporter.h"
#include "music/audioplayerservice.h"
#include "music/queue/musicplaylistcodec.h"
#include "music/tags/musictags.h"
#include "player/kplayer.h"

#include <QCoroFuture>
#include <QDateTime>
#include <QPointer>
#include <QRandomGenerator>
#include <QtConcurrent>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

bool isBlank(const std::optional<QString> &text)
{
    // Text made of spaces is not blank here; only a missing or empty one is.
    return !text || text->isEmpty();
}

} // namespace

MusicPlayerService::MusicPlayerService(QObject *parent)
    : MusicPlayerService(Deps{}, parent)
{
}

MusicPlayerService::MusicPlayerService(Deps deps, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(deps))
{
}

MusicPlayerService::~MusicPlayerService()
{
    cancelTagRead();
    // Plays still on their way give up at their next step.
    ++m_generation;
}

QCoro::Task<> MusicPlayerService::init()
{
    if (!m_deps.settings)
        co_return;
    QPointer<MusicPlayerService> self(this);
    const quint64 generation = m_generation;
    // Decoded on a worker: a long queue does not hold up the first frames.
    auto decoding = QtConcurrent::run([text = m_deps.settings->getMusicPlayListText()]() mutable {
        // The worker owns its text and touches no member, so it may outlast the service.
        QString error;
        QList<MusicBean> songs = MusicPlayListCodec::decode(std::move(text), &error);
        return std::pair{std::move(songs), std::move(error)};
    });
    std::pair<QList<MusicBean>, QString> decoded = co_await std::move(decoding);
    if (!self)
        co_return;
    if (!decoded.second.isEmpty())
        AppLogger::debug(u"getMusicPlayList error: "_s + decoded.second);
    // A queue handed over meanwhile (a song played before the restore ended) stays.
    if (generation == m_generation) {
        m_playList.replace(std::move(decoded.first));
        // The restored song goes through the same steps as a played one, but with autoPlay false
        // handed on to the audio player.
        startPlayIndex(m_deps.settings->getMusicPlayListIndex(), false);
    }
    m_settings = m_deps.settings->getMusicPlayerSetting();
    m_repeatType = m_settings.repeatType;
    Q_EMIT repeatTypeChanged();
    // Going through setSpeed() clamps a stored speed that is out of range and writes it back.
    auto speeding = setSpeed(m_settings.speed);
    co_await std::move(speeding);
}

void MusicPlayerService::setCurrent(std::optional<MusicBean> song)
{
    // The queue's current id is kept in step with m_current; an empty song clears both and is
    // announced too.
    m_current = std::move(song);
    m_playList.setCurrentId(m_current ? m_current->id : std::nullopt);
    Q_EMIT currentMusicChanged();
}

void MusicPlayerService::saveList()
{
    if (!m_deps.settings)
        return;
    // Encoded on the writer's worker: the copy shares the songs' data.
    m_deps.settings->saveMusicPlayListLater([songs = m_playList.songs()] { return MusicPlayListCodec::encode(songs); });
}

void MusicPlayerService::saveSettings()
{
    if (m_deps.settings)
        m_deps.settings->saveMusicPlayerSetting(m_settings);
}

void MusicPlayerService::playMusicList(int index, QList<MusicBean> songs)
{
    m_playList.replace(std::move(songs));
    // The index counts in the new queue, so the queue is replaced first. playIndex() turns an
    // index out of range into 0.
    startPlayIndex(index);
    saveList();
    if (m_deps.openPlayPage)
        m_deps.openPlayPage();
}

void MusicPlayerService::playMusic(MusicBean song, bool openPlayer)
{
    // A song already queued is played where it stands, from the queue's own entry, and the first
    // match wins; only an unknown song is appended.
    int index = -1;
    const QList<MusicBean> &songs = m_playList.songs();
    for (qsizetype i = 0; i < songs.size(); ++i) {
        if (isSameMusic(songs.at(i), song)) {
            index = static_cast<int>(i);
            break;
        }
    }
    if (index < 0) {
        m_playList.append(std::move(song));
        index = m_playList.count() - 1;
    }
    startPlayIndex(index);
    saveList();
    if (openPlayer && m_deps.openPlayPage)
        m_deps.openPlayPage();
}

// Stops the old song, makes the new one current, then looks up library, headers, detail and link
// before playing. A run that leaves at a latest() check emits no playIndexFinished; the newer run
// speaks for itself.
QCoro::Task<> MusicPlayerService::playIndex(int index, bool autoPlay)
{
    QPointer<MusicPlayerService> self(this);
    // Raised before the first wait, so that an earlier run fails its next latest() check.
    const quint64 generation = ++m_generation;
    cancelTagRead();
    // Next and previous pressed again before this song is current go on from it.
    const int count = m_playList.count();
    m_requestedId = count > 0 ? m_playList.at(index >= 0 && index < count ? index : 0).id : std::nullopt;
    // The service may be deleted during a wait, so self is tested before its generation is read.
    const auto latest = [&self, generation] { return self && self->isLatest(generation); };
    // The index is held by reference, so the signal carries the corrected value: playIndex(9) on a
    // queue of three songs reports 0.
    const auto finish = [&self, &index](bool played) {
        if (self)
            Q_EMIT self->playIndexFinished(index, played);
    };

    auto stopping = stopIfOwner();
    co_await std::move(stopping);
    if (!latest())
        co_return;
    if (m_playList.count() == 0) {
        finish(false);
        co_return;
    }
    // Checked again although m_requestedId used the same fallback, because the queue may have
    // changed while the stop was awaited.
    if (index < 0 || index >= m_playList.count())
        index = 0;
    MusicBean song = m_playList.at(index);
    // From here m_current itself is the origin for next and previous.
    m_requestedId.reset();
    setCurrent(song);

    if (!m_deps.loadLibrary || !m_deps.drivers) {
        // Not wired to any library (a queue without sources): nothing can play.
        finish(false);
        co_return;
    }

    auto loading = m_deps.loadLibrary(song.libraryId);
    const std::optional<LibraryBean> library = co_await std::move(loading);
    if (!latest())
        co_return;
    if (!library) {
        AppLogger::error(u"MusicPlayerService playIndex => no library "_s + QString::number(song.libraryId));
        auto stoppingAgain = stopIfOwner();
        co_await std::move(stoppingAgain);
        if (!latest())
            co_return;
        if (m_deps.toast)
            m_deps.toast(translate(u"query_library_fail"_s));
        finish(false);
        co_return;
    }
    m_facade.emplace(*m_deps.drivers, *library);
    // The member serves the progress reports; this run works on its own copy, since a newer run
    // may replace the member during a wait.
    MusicFacade facade = *m_facade;

    HeaderMap headers;
    if (const std::shared_ptr<BaseDriver> driver = facade.getDriver()) {
        auto building = driver->buildHeaders();
        headers = co_await std::move(building);
        if (!latest())
            co_return;
    }

    // The detail is asked for when either the address or the lyrics are missing. If that fails,
    // the play goes on with the queue's song. A good answer replaces the current song, while the
    // entry in the queue stays as it was.
    if (isBlank(song.url) || isBlank(song.lyrics)) {
        auto detailing = facade.getMusicDetail(song);
        const DriverResult<MusicBean> detail = co_await std::move(detailing);
        if (!latest())
            co_return;
        if (detail.success && detail.data) {
            song = *detail.data;
            setCurrent(song);
        }
    }

    // The library's headers are the fallback: when the link is not ready, the song's own address
    // is tried with them. A ready link brings its own headers, which must go with its address.
    HeaderMap playerHeaders = headers;
    if (!isBlank(song.url)) {
        const PlayLinkResolver resolver({m_deps.drivers, m_deps.services, nullptr, nullptr});
        PlayLinkRequest request;
        request.library = *library;
        request.url = *song.url;
        auto resolving = resolver.resolveSong(std::move(request), headers);
        const PlayLinkResult link = co_await std::move(resolving);
        if (!latest())
            co_return;
        if (link.isReady()) {
            song.url = link.address;
            playerHeaders = link.headers;
        }
    }
    // The start time marks this play, so that startTagRead() can tell it from an earlier play of
    // the same song.
    song.playSessionId = QString::number(QDateTime::currentSecsSinceEpoch());
    // The detail's song with the address that plays; no new notice: its texts are the same.
    m_current = song;

    const bool readTags = m_deps.settings && m_deps.settings->getReadId3();
    // m_current must already hold the new session id here, because the tag reader drops its result
    // when the two differ.
    if (readTags && isAudioFile(song.url) && isBlank(song.lyrics))
        startTagRead(song, playerHeaders, *library);

    // Saved before the address is checked, so a song that cannot play is still the one restored by
    // init().
    if (m_deps.settings)
        m_deps.settings->saveMusicPlayListIndex(index);

    if (isBlank(song.url)) {
        if (m_deps.toast)
            m_deps.toast(translate(u"no_play_url2"_s));
        auto stoppingNoUrl = stopIfOwner();
        co_await std::move(stoppingNoUrl);
        finish(false);
        co_return;
    }

    AppLogger::debug(u"音乐播放链接=> "_s + Redact::url(*song.url) + u"   header=> "_s
                     + Redact::headersText(playerHeaders));
    auto *audio = dynamic_cast<AudioPlayerService *>(audioPlayer());
    if (!audio) {
        finish(false);
        co_return;
    }
    auto playing = audio->play(this, playerHeaders, autoPlay, *song.url);
    co_await std::move(playing);
    if (!latest())
        co_return;
    // setSpeed() reaches the player only while this service owns it, so it follows play().
    auto speeding = setSpeed(m_settings.speed);
    co_await std::move(speeding);
    finish(true);
}

// Reads the tags beside the playback, so the song does not wait for them. The member holds the
// token of the latest read; playIndex() and clearPlayList() cancel it, which makes a late result
// for an earlier song fall away.
void MusicPlayerService::startTagRead(MusicBean song, HeaderMap headers, LibraryBean library)
{
    m_tagCancel = std::make_shared<CancelToken>();
    MusicTagSource source;
    source.http = m_deps.services.http;
    source.library = std::move(library);
    source.timeoutMs = m_deps.tagTimeoutMs;
    source.cancel = m_tagCancel;
    QPointer<MusicPlayerService> self(this);
    const CancelTokenPtr cancel = m_tagCancel;
    runInBackground([self, song = std::move(song), headers = std::move(headers), source = std::move(source),
                     cancel]() -> QCoro::Task<> {
        const std::optional<QString> id = song.id;
        const std::optional<QString> session = song.playSessionId;
        auto reading = readMusicTags(song, headers, source);
        MusicBean tagged = co_await std::move(reading);
        // Only while the tagged song is still the one playing (same id, same play session).
        if (!self || cancel->isCancelled() || !self->m_current || self->m_current->id != id
            || self->m_current->playSessionId != session)
            co_return;
        self->setCurrent(std::move(tagged));
    });
}

void MusicPlayerService::cancelTagRead()
{
    if (m_tagCancel) {
        m_tagCancel->cancel();
        m_tagCancel.reset();
    }
}

QCoro::Task<> MusicPlayerService::playCurrent()
{
    if (!m_current)
        co_return;
    int index = m_playList.indexOfId(m_current->idText());
    // A song without an id cannot be looked up, so it is treated like one missing from the queue:
    // appended, and played at the last index.
    if (!m_current->id || index < 0) {
        m_playList.append(*m_current);
        saveList();
        index = m_playList.count() - 1;
    }
    auto playing = playIndex(index);
    co_await std::move(playing);
}

QCoro::Task<> MusicPlayerService::play()
{
    return resume(false);
}

QCoro::Task<> MusicPlayerService::togglePlay()
{
    return resume(true);
}

QCoro::Task<> MusicPlayerService::resume(bool toggle)
{
    // The player is used directly only when it belongs to this service and has a known duration.
    // Otherwise the current song is started afresh through playIndex(), so a toggle then means
    // play.
    if (isOwner() && duration() != KDuration(0)) {
        auto playing = toggle ? player()->togglePlay() : player()->play();
        co_await std::move(playing);
        co_return;
    }
    auto again = playCurrent();
    co_await std::move(again);
}

int MusicPlayerService::stepOrigin() const
{
    // A requested song counts before the current one. With song 2 current, pressing next twice
    // quickly requests 3 and then 4, even though 3 has not become current yet. The caller must
    // have checked m_current; a missing song gives -1.
    const std::optional<QString> &id = m_requestedId ? m_requestedId : m_current->id;
    return id ? m_playList.indexOfId(*id) : -1;
}

std::optional<int> MusicPlayerService::nextIndex() const
{
    return stepIndex(true);
}

std::optional<int> MusicPlayerService::previousIndex() const
{
    return stepIndex(false);
}

std::optional<int> MusicPlayerService::stepIndex(bool forward) const
{
    const int length = m_playList.count();
    if (length == 0 || !m_current)
        return std::nullopt;
    // A current song missing from the queue counts as standing before its first song.
    const int i = stepOrigin();
    switch (m_repeatType) {
    case ListLoop:
        // With three songs, forward gives 0 to 1, 2 to 0 and -1 to 0. Backward gives 2 to 1, 0 to
        // 2 and -1 to 0.
        if (forward)
            return i < length - 1 ? std::max(i + 1, 0) : 0;
        return i == 0 ? length - 1 : std::max(i - 1, 0);
    case RepeatOne:
        // Both directions stay on the same song, also when a button is pressed.
        return std::max(i, 0);
    case Shuffle:
        // The draw covers the whole queue, so the current song can come up again.
        return static_cast<int>(QRandomGenerator::global()->bounded(length));
    default:
        // An unknown type gives no index, so playback ends with the song.
        return std::nullopt;
    }
}

QCoro::Task<> MusicPlayerService::playNext()
{
    // The task does not wait for the play; playIndexFinished tells how it went.
    if (const std::optional<int> index = nextIndex())
        startPlayIndex(*index);
    co_return;
}

QCoro::Task<> MusicPlayerService::playPrevious()
{
    if (const std::optional<int> index = previousIndex())
        startPlayIndex(*index);
    co_return;
}

void MusicPlayerService::startPlayIndex(int index, bool autoPlay)
{
    runInBackground([self = QPointer<MusicPlayerService>(this), index, autoPlay]() -> QCoro::Task<> {
        if (self) {
            auto playing = self->playIndex(index, autoPlay);
            co_await std::move(playing);
        }
    });
}

QCoro::Task<> MusicPlayerService::setSpeed(double speed)
{
    // Stored and saved even when another owner has the player, so that the next play here picks it
    // up.
    m_settings.speed = clampSpeed(speed);
    saveSettings();
    if (isOwner()) {
        auto applying = player()->setSpeed(m_settings.speed);
        co_await std::move(applying);
    }
}

double MusicPlayerService::clampSpeed(double speed)
{
    // std::clamp would let NaN through, so values that are not finite become 1.0 first; an
    // infinite speed does not turn into the maximum.
    return std::isfinite(speed) ? std::clamp(speed, kMinSpeed, kMaxSpeed) : 1.0;
}

double MusicPlayerService::speed() const
{
    return isOwner() ? player()->value().speed() : m_settings.speed;
}

void MusicPlayerService::switchRepeatType()
{
    // The order is list loop, repeat one, shuffle and back to list loop; a type outside these
    // stays as it is.
    if (m_repeatType == ListLoop)
        m_repeatType = RepeatOne;
    else if (m_repeatType == RepeatOne)
        m_repeatType = Shuffle;
    else if (m_repeatType == Shuffle)
        m_repeatType = ListLoop;
    m_settings.repeatType = m_repeatType;
    saveSettings();
    Q_EMIT repeatTypeChanged();
}

QCoro::Task<> MusicPlayerService::clearPlayList()
{
    // A play still on its way gives up.
    ++m_generation;
    m_requestedId.reset();
    cancelTagRead();
    QPointer<MusicPlayerService> self(this);
    // The queue and m_current are kept until the stop is done, so a report raised meanwhile still
    // has its song.
    auto stopping = stopIfOwner();
    co_await std::move(stopping);
    if (!self)
        co_return;
    m_playList.clear();
    setCurrent(std::nullopt);
    saveList();
}

void MusicPlayerService::report(PlaybackEvent::Kind kind)
{
    PlayProgressReporter *reporter = m_deps.reporter ? m_deps.reporter() : nullptr;
    // Before the first library was found there is no facade, and callbacks of the player report
    // nothing.
    if (!m_facade || !m_current || !reporter)
        return;
    m_facade->reportPlayback(*reporter, std::chrono::duration_cast<std::chrono::microseconds>(position()), kind,
                             !isPlaying(), *m_current);
}

void MusicPlayerService::onDuration(KDuration)
{
    // The duration becoming known is taken as the start of the play.
    report(PlaybackEvent::Kind::Start);
}

void MusicPlayerService::onPlayingChanged(bool playing)
{
    report(playing ? PlaybackEvent::Kind::Unpause : PlaybackEvent::Kind::Pause);
}

void MusicPlayerService::onPosition(KDuration)
{
    report(PlaybackEvent::Kind::Progress);
}

void MusicPlayerService::onCompleted()
{
    // Reported before the next song starts, because playIndex() replaces m_current and the facade.
    // With repeat one the same index goes through all steps again and gets a new session.
    report(PlaybackEvent::Kind::Stop);
    if (const std::optional<int> index = nextIndex())
        startPlayIndex(*index);
}

void MusicPlayerService::onError(const QString &message)
{
    AppLogger::error(u"播放错误 "_s + Redact::text(message));
    // Only a message naming the current address stops playback, so a late error of another song
    // leaves this one alone. The blank test matters because every string contains an empty one.
    if (m_current && !isBlank(m_current->url) && message.contains(*m_current->url)) {
        runInBackground([self = QPointer<MusicPlayerService>(this)]() -> QCoro::Task<> {
            if (self) {
                auto stopping = self->stopIfOwner();
                co_await std::move(stopping);
            }
        });
    }
}

std::optional<AudioMediaItem> MusicPlayerService::buildMediaItem(KDuration duration)
{
    // Without a known duration there is no item yet.
    if (duration == KDuration(0) || !m_current)
        return std::nullopt;
    AudioMediaItem item;
    item.id = m_current->url.value_or(QString());
    item.title = m_current->nameText();
    item.album = m_current->albumText();
    QStringList artists;
    for (const ArtistBean &a : m_current->artist.value_or(QList<ArtistBean>()))
        artists << a.nameText();
    item.artist = artists.join(u'/');
    item.duration = duration;
    // The prefix also matches https; a cover in another form, such as embedded data, leaves artUri
    // unset.
    if (m_current->coverText().startsWith(u"http"_s))
        item.artUri = m_current->coverText();
    item.playable = true;
    return item;
}

void openMusicPlayPage(const std::function<QString()> &currentRoute, const std::function<void(QString)> &push)
{
    const QString route = u"/music_play"_s;
    // Keeps a second play page from being pushed over the first. Without currentRoute this cannot
    // be told, and the page is pushed.
    if (currentRoute && currentRoute() == route)
        return;
    if (push)
        push(route);
}
