/*
 * Plays the tracks of one audiobook through a player that other audio shares, and reports the
 * listening position to the book's server. playBook() stores the book with the start offset of
 * each track, and playChapter() finds the library, builds the facade that supplies headers and
 * progress calls, and starts the track. The player's events then come back through the on...
 * handlers, which turn track positions into book positions. While m_opening is set these handlers
 * hold back their reports, and m_generation lets a newer open overrule an older one at each wait.
 */
#include "audiobook/audiobookplayerservice.h"

#include "core/async/background.h"
#include "core/i18n/translate.h"
#include "core/log/applogger.h"
#include "core/log/redact.h"
#include "core/settings/settingservice.h"
#include "library/facade/libraryfacade.h"
#include "player/api/durationorzero.h"
#include "player/api/sharedaudioplayer.h"
#include "ui/shell/toastservice.h"

#include <algorithm>
#include <chrono>

using namespace Qt::StringLiterals;

namespace {

// The headers as the log shows them: a credential keeps its scheme word only ("Bearer ***").
QString headersText(const QMap<QString, QString> &headers)
{
    QStringList parts;
    for (auto it = headers.cbegin(); it != headers.cend(); ++it) {
        QString value = it.value();
        if (Redact::isSecretHeader(it.key())) {
            const qsizetype space = value.indexOf(u' ');
            value = space > 0 ? value.left(space) + u" ***"_s : u"***"_s;
        }
        parts << it.key() + u": "_s + value;
    }
    return u'{' + parts.join(u", "_s) + u'}';
}

QString chapterText(const std::optional<AudiobookTrackBean> &track)
{
    if (!track)
        return u"null  null  null"_s;
    return track->fileName + u"  "_s + QString::number(track->startOffset) + u"  "_s + track->url;
}

// Fractions are cut off, not rounded: 61.9 s gives 61.
qint64 wholeSeconds(KDuration d)
{
    return std::chrono::duration_cast<std::chrono::seconds>(d).count();
}

} // namespace

AudiobookPlayerService::AudiobookPlayerService(QObject *parent)
    : AudiobookPlayerService(Deps{}, parent)
{
}

AudiobookPlayerService::AudiobookPlayerService(Deps deps, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(deps))
{
}

AudiobookPlayerService::~AudiobookPlayerService() = default;

void AudiobookPlayerService::setNavigation(AudiobookNavigate navigate, std::function<QString()> currentRoute)
{
    m_navigate = std::move(navigate);
    m_currentRoute = std::move(currentRoute);
}

QCoro::Task<> AudiobookPlayerService::init()
{
    if (m_deps.settings)
        m_settings = m_deps.settings->getAudioPlayerSetting();
    // Going through setSpeed() also brings a stored speed that is out of range back into it and
    // saves the result.
    auto applying = setSpeed(m_settings.speed);
    co_await std::move(applying);
}

QVariantMap AudiobookPlayerService::coverHeaders() const
{
    QVariantMap out;
    if (!m_facade || !m_book)
        return out;
    const HeaderMap headers = m_facade->getDriverHeadersFor(m_book->cover);
    for (auto it = headers.cbegin(); it != headers.cend(); ++it)
        out.insert(it.key(), it.value());
    return out;
}

qint64 AudiobookPlayerService::positionMs() const
{
    return durationOrZero(position()).count();
}

qint64 AudiobookPlayerService::durationMs() const
{
    return durationOrZero(duration()).count();
}

qint64 AudiobookPlayerService::bufferedMs() const
{
    return durationOrZero(bufferedPosition()).count();
}

double AudiobookPlayerService::speed() const
{
    return isOwner() ? player()->value().speed() : m_settings.speed;
}

void AudiobookPlayerService::setBook(AudiobookDetailBean book)
{
    // Tracks of 60, 90 and 30 seconds give the offsets 0, 60 and 150. They are built before the
    // book is moved away and before bookChanged goes out, so a listener finds them matching the
    // new book.
    m_offsets.clear();
    m_offsets.reserve(book.tracks.size());
    qint64 total = 0;
    for (const AudiobookTrackBean &t : std::as_const(book.tracks)) {
        m_offsets << total;
        total += t.duration;
    }
    m_book = std::move(book);
    Q_EMIT bookChanged();
}

// Any index outside the list answers 0, including the -1 that currentIndex() gives without a
// chapter.
qint64 AudiobookPlayerService::trackOffset(int index) const
{
    return index >= 0 && index < m_offsets.size() ? m_offsets.at(index) : 0;
}

// The caller must have checked that a book is held and that index is within its tracks. The
// chapter is stored as a copy, so it survives a later change of book.
void AudiobookPlayerService::setCurrentChapter(int index)
{
    m_currentIndex = index;
    m_currentChapter = m_book->tracks.at(index);
    Q_EMIT currentChapterChanged();
}

int AudiobookPlayerService::currentIndex() const
{
    return m_currentChapter ? m_currentIndex : -1;
}

// The search goes by id, so the chapter is also found when the book was set anew with its tracks
// in another order.
int AudiobookPlayerService::indexOfCurrent() const
{
    if (!m_book)
        return -1;
    const auto found = std::find_if(m_book->tracks.cbegin(), m_book->tracks.cend(),
                                    [this](const AudiobookTrackBean &t) { return isCurrentChapter(t); });
    return found == m_book->tracks.cend() ? -1 : int(found - m_book->tracks.cbegin());
}

bool AudiobookPlayerService::isCurrentChapter(const AudiobookTrackBean &track) const
{
    return m_currentChapter && m_currentChapter->id == track.id;
}

void AudiobookPlayerService::playBook(AudiobookDetailBean book, int index, std::optional<KDuration> start)
{
    setBook(std::move(book));
    runInBackground([this, index, start] { return playChapter(index, start); });
}

QCoro::Task<> AudiobookPlayerService::playChapter(int index, std::optional<KDuration> start)
{
    // A bad index returns before the generation is raised, so it does not disturb an open already
    // under way.
    if (!m_book || index < 0 || index >= m_book->tracks.size())
        co_return;
    // A copy, because the book may be replaced during the waits below.
    const AudiobookTrackBean track = m_book->tracks.at(index);
    AppLogger::debug(u"当前播放章节: "_s + chapterText(m_currentChapter));
    AppLogger::debug(u"接下来播放章节地址: "_s + track.url);
    // If one open holds 4 and another raises the counter to 5, the first finds 4 != 5 after its
    // wait and returns. It leaves m_opening set, since the second open is still loading.
    const quint64 generation = ++m_generation;
    // The service may be destroyed during a wait. The checks test self first because reading
    // m_generation needs a living object.
    QPointer<AudiobookPlayerService> self(this);

    // While an open is under way the player still holds the file before it: open again.
    if (m_currentChapter && m_currentChapter->url == track.url && isOwner() && !m_opening) {
        AppLogger::debug(u"章节播放链接相同，直接快进"_s);
        setCurrentChapter(index);
        // Without a start the target is 0, so choosing the playing chapter again restarts it.
        auto seeking = seekIfOwner(start.value_or(KDuration(0)));
        co_await std::move(seeking);
        if (!self || generation != m_generation)
            co_return;
        // Tracks with the same url can still differ in id and name, so the media item is published
        // again for the chapter just set.
        if (SharedAudioPlayer *shared = audioPlayer())
            shared->publishMediaItem();
        co_return;
    }

    // The chapter becomes current before the first wait, so the interface shows the choice while
    // it loads.
    setCurrentChapter(index);
    // The remembered position belongs to an earlier listen and must not be applied to a later one.
    m_lastPosition.reset();
    // From here until the player has answered, pauses, ends and positions are not reported;
    // otherwise the old file's position would be added to the new chapter's offset.
    m_opening = true;
    const qint64 libraryId = m_book->libraryId;
    std::optional<LibraryBean> library;
    if (m_deps.findLibrary) {
        auto finding = m_deps.findLibrary(libraryId);
        library = co_await std::move(finding);
    }
    if (!self || generation != m_generation)
        co_return;
    if (!library || !m_deps.drivers || !audioPlayer()) {
        m_opening = false;
        AppLogger::error(u"AudiobookPlayerService playChapter => library "_s + QString::number(libraryId)
                         + u" not found"_s);
        if (ToastService *toast = m_deps.toast ? m_deps.toast() : nullptr)
            toast->showToast(translate(u"query_library_fail"_s));
        // Without this stop the earlier file would play on under the name of the chapter that
        // could not be opened.
        auto stopping = stopIfOwner();
        co_await std::move(stopping);
        co_return;
    }
    // Made anew for each open, since the next book may come from another library. The headers
    // below and sendSync() both depend on it.
    m_facade = std::make_unique<AudiobookFacade>(*m_deps.drivers, *library);
    // Only the library's own server gets its credentials.
    const HeaderMap headers = m_facade->getDriverHeadersFor(track.url);
    AppLogger::debug(u"有声书播放链接："_s + track.url + u" ,header："_s + headersText(headers));

    auto playing = audioPlayer()->play(this, headers, true, track.url, start.value_or(KDuration(0)));
    co_await std::move(playing);
    if (!self || generation != m_generation)
        co_return;
    // Only the latest open gets this far, so an overruled one cannot end the quiet period early.
    m_opening = false;
    watchPlayer();
    setOwnsPlayer(isOwner());
    // The speed follows the play call because setSpeed() leaves the player alone while this
    // service does not own it.
    auto speeding = setSpeed(m_settings.speed);
    co_await std::move(speeding);
}

QCoro::Task<> AudiobookPlayerService::play()
{
    if (isOwner()) {
        auto playing = player()->play();
        co_await std::move(playing);
        co_return;
    }
    if (!m_book || !m_currentChapter)
        co_return;
    // A chapter no longer found in the book falls back to the first track.
    const int index = std::max(0, indexOfCurrent());
    // Where the listener was when music took over; a chapter can be an hour long.
    const std::optional<KDuration> resumeAt = m_lastPosition;
    // The position is handed over as a copy, because playChapter() clears m_lastPosition on its
    // way.
    auto opening = playChapter(index, resumeAt);
    co_await std::move(opening);
}

QCoro::Task<> AudiobookPlayerService::togglePlay()
{
    if (isOwner()) {
        auto toggling = player()->togglePlay();
        co_await std::move(toggling);
        co_return;
    }
    auto playing = play();
    co_await std::move(playing);
}

void AudiobookPlayerService::playNextChapter()
{
    if (!m_book || !m_currentChapter)
        return;
    const int i = indexOfCurrent();
    // With three tracks, index 0 leads to 1 and index 2 wraps to 0; an unknown chapter also leads
    // to 0. onCompleted() takes the same path, so after its last track the book continues with the
    // first.
    const int next = (i == -1 || i == m_book->tracks.size() - 1) ? 0 : i + 1;
    runInBackground([this, next] { return playChapter(next); });
}

void AudiobookPlayerService::playPreviousChapter()
{
    if (!m_book || !m_currentChapter)
        return;
    const qsizetype i = m_book->tracks.indexOf(*m_currentChapter);
    // On the first track the target stays 0, which starts that track over.
    const int previous = (i <= 0) ? 0 : int(i - 1);
    runInBackground([this, previous] { return playChapter(previous); });
}

// This starts the open and finishes without waiting for it, so a finished task does not mean the
// next chapter is playing.
QCoro::Task<> AudiobookPlayerService::playNext()
{
    playNextChapter();
    co_return;
}

QCoro::Task<> AudiobookPlayerService::playPrevious()
{
    playPreviousChapter();
    co_return;
}

QCoro::Task<> AudiobookPlayerService::setSpeed(double speed)
{
    // A speed of 0 becomes 0.1 and 8 becomes 5. It is saved even while other audio owns the
    // player, and playChapter() applies it at the next open.
    m_settings.speed = std::clamp(speed, kMinSpeed, kMaxSpeed);
    if (m_deps.settings)
        m_deps.settings->saveAudioPlayerSetting(m_settings);
    // Sent before the owner check, since speed() shows the saved value when the player belongs to
    // someone else.
    Q_EMIT playerValueChanged();
    if (!isOwner())
        co_return;
    auto applying = player()->setSpeed(m_settings.speed);
    co_await std::move(applying);
}

PlayProgressReporter *AudiobookPlayerService::reporter() const
{
    return m_deps.reporter ? m_deps.reporter() : nullptr;
}

// The server counts from the start of the book: offset 150 and a position of 12.9 s give 162.
double AudiobookPlayerService::currentTime(KDuration position) const
{
    return double(trackOffset(currentIndex()) + wholeSeconds(position));
}

void AudiobookPlayerService::sendSync(double time, bool now)
{
    // Before the first facade exists there is no server to tell, so the report is dropped.
    if (!m_facade || !m_currentChapter || !m_book)
        return;
    if (now)
        m_facade->syncProgressNow(reporter(), m_book->sessionId, time);
    else
        m_facade->syncProgress(reporter(), m_book->sessionId, time);
}

void AudiobookPlayerService::syncProgress()
{
    sendSync(currentTime(position()), false);
}

void AudiobookPlayerService::togglePlayback()
{
    runInBackground([this] { return togglePlay(); });
}

void AudiobookPlayerService::changeSpeed(double speed)
{
    runInBackground([this, speed] { return setSpeed(speed); });
}

void AudiobookPlayerService::seekToMs(double milliseconds)
{
    // Negative input is raised to 0 and fractions of a millisecond are cut off.
    const KDuration target(qint64(std::max(0.0, milliseconds)));
    runInBackground([this, target] { return seekIfOwner(target); });
}

bool AudiobookPlayerService::openBookDetail()
{
    // Without a function naming the current route, the page is opened even if it may be showing.
    if (!m_book || (m_currentRoute && m_currentRoute() == u"/audiobook_detail"_s))
        return false;
    return openAudiobookDetail(m_navigate, m_book->id, m_book->libraryId);
}

void AudiobookPlayerService::onPlayingChanged(bool playing)
{
    // A pause is where the listener will come back to: it reaches the server now.
    if (!playing && !m_opening)
        sendSync(currentTime(position()), true);
}

void AudiobookPlayerService::onCompleted()
{
    // The end of what played before an open is no end of the chapter being opened.
    if (m_opening || !m_currentChapter)
        return;
    // The engine's position after the end is not the track's length.
    sendSync(double(trackOffset(currentIndex()) + m_currentChapter->duration), true);
    // The report comes first because opening the next chapter changes the offset and duration it
    // is computed from. For a track at offset 150 that lasts 30 s it sends 180.
    playNextChapter();
}

void AudiobookPlayerService::onPosition(KDuration position)
{
    Q_UNUSED(position)
    if (!m_opening)
        syncProgress();
}

void AudiobookPlayerService::onError(const QString &message)
{
    AppLogger::error(u"播放错误 "_s + message);
    // The message must name the current url, so a late error about an earlier file does not stop
    // the new one. The empty check matters because contains() is true for an empty string.
    if (m_currentChapter && !m_currentChapter->url.isEmpty() && message.contains(m_currentChapter->url))
        runInBackground([this] { return stopIfOwner(); });
}

void AudiobookPlayerService::onOwnerLost()
{
    if (!m_opening && m_currentChapter) {
        // play() reads this position to resume once the other audio has been listened to.
        m_lastPosition = position();
        sendSync(currentTime(*m_lastPosition), true);
    }
    setOwnsPlayer(false);
}

std::optional<AudioMediaItem> AudiobookPlayerService::buildMediaItem(KDuration duration)
{
    watchPlayer();
    setOwnsPlayer(isOwner());
    if (!m_currentChapter)
        return std::nullopt;
    AudioMediaItem item;
    item.id = m_currentChapter->id;
    item.title = m_currentChapter->fileName;
    item.artist = m_book ? m_book->title : QString();
    // An unknown length arrives as zero and is left unset rather than shown as a track of no
    // length.
    if (duration > KDuration(0))
        item.duration = duration;
    if (m_book && m_book->cover.startsWith(u"http"_s))
        item.artUri = m_book->cover;
    item.playable = true;
    return item;
}

void AudiobookPlayerService::setOwnsPlayer(bool owns)
{
    // Repeated calls with the same state stay silent. A real change sends both signals, because
    // position, length and speed read differently once ownership moves.
    if (owns == m_ownsPlayer)
        return;
    m_ownsPlayer = owns;
    Q_EMIT ownershipChanged();
    Q_EMIT playerValueChanged();
}

void AudiobookPlayerService::watchPlayer()
{
    KPlayer *shared = player();
    // Each player is connected once; a second connection would double every signal. m_watched
    // becomes null when its player is destroyed, so a later player is connected in turn.
    if (!shared || shared == m_watched)
        return;
    m_watched = shared;
    connect(shared, &KPlayer::valueChanged, this, [this] {
        const bool owns = isOwner();
        const bool changed = owns != m_ownsPlayer;
        setOwnsPlayer(owns);
        // On a change of owner setOwnsPlayer() has already sent this signal, so it is not sent
        // twice. Changes made while other audio owns the player are ignored.
        if (owns && !changed)
            Q_EMIT playerValueChanged();
    });
}
