/*
 * Fills the detail page of one audiobook from one of two sources: the player's own record when it
 * holds this book, else a play session started through the facade. Control runs from initData,
 * which finds the library record and builds the facade, to loadBook, which sets m_book and signals
 * QML to read bookValue and playingIndex again. Both raise m_generation, and a reply that carries
 * an older number is dropped. While m_followsPlayer is set, the player's bookChanged signal keeps
 * m_book current.
 */
#include "audiobook/detail/audiobookdetailctr.h"

#include "audiobook/audiobookplayerservice.h"
#include "core/async/background.h"
#include "core/i18n/translate.h"
#include "core/log/applogger.h"
#include "core/util/textformat.h"
#include "library/driver/headermapvalues.h"
#include "library/facade/libraryfacade.h"

#include <QVariantList>

#include <chrono>

using namespace Qt::StringLiterals;

namespace {

template<typename T>
QVariantList idsAndNames(const QList<T> &list)
{
    QVariantList out;
    for (const T &x : list)
        out << QVariantMap{{u"id"_s, x.id}, {u"name"_s, x.name}};
    return out;
}

template<typename T>
QStringList names(const QList<T> &list)
{
    QStringList out;
    for (const T &x : list)
        out << x.name;
    return out;
}

} // namespace

// m_player reads m_deps because the deps argument is already moved from by then; this needs m_deps
// declared before m_player in the class.
AudiobookDetailCtr::AudiobookDetailCtr(Deps deps, qint64 libraryId, QString audiobookId, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(deps))
    , m_libraryId(libraryId)
    , m_audiobookId(std::move(audiobookId))
    , m_player(m_deps.player)
{
    if (m_player) {
        connect(m_player, &AudiobookPlayerService::currentChapterChanged, this,
                &AudiobookDetailCtr::playingIndexChanged);
        // followPlayer goes first so that a reader of playingIndex searches the new tracks. The
        // index signal is sent even when the page does not follow, since a player that moves to
        // another book turns the index to -1.
        connect(m_player, &AudiobookPlayerService::bookChanged, this, [this] {
            followPlayer();
            Q_EMIT playingIndexChanged();
        });
    }
}

// Defined here because the header only forward-declares AudiobookFacade, and destroying the
// unique_ptr needs the complete type.
AudiobookDetailCtr::~AudiobookDetailCtr() = default;

QString AudiobookDetailCtr::tag() const
{
    return buildItemTag(m_audiobookId, m_libraryId);
}

void AudiobookDetailCtr::setState(PageStateBean state)
{
    m_state = std::move(state);
    Q_EMIT stateChanged();
}

// True also guarantees a live player with a record, so callers dereference both right after it.
// Both ids must match: the same book id in another library does not count.
bool AudiobookDetailCtr::playerHoldsBook() const
{
    if (!m_player || !m_player->book())
        return false;
    const AudiobookDetailBean &held = *m_player->book();
    return held.libraryId == m_libraryId && held.id == m_audiobookId;
}

// A page showing its own session record is left alone until the next loadBook. When the player
// moves to another book, the last copy stays in m_book.
void AudiobookDetailCtr::followPlayer()
{
    // The player's record changed: it is the page's as long as the player holds this book.
    if (!m_followsPlayer || !playerHoldsBook())
        return;
    m_book = *m_player->book();
    Q_EMIT bookChanged();
}

void AudiobookDetailCtr::initData()
{
    const quint64 generation = ++m_generation;
    setState(PageStateBean::loading());
    // Treated like a missing record, so that retry comes back here rather than to loadBook.
    if (!m_deps.findLibrary || !m_deps.drivers) {
        m_libraryMissing = true;
        setState(PageStateBean(KStatusType::ERROR, translate(u"query_library_fail"_s)));
        return;
    }
    QCoro::connect(m_deps.findLibrary(m_libraryId), this, [this, generation](const std::optional<LibraryBean> &found) {
        // A later initData or loadBook has taken over; going on would replace its state with this
        // older answer.
        if (generation != m_generation)
            return;
        if (!found) {
            m_libraryMissing = true;
            AppLogger::error(u"AudiobookDetailCtr initData => library "_s + QString::number(m_libraryId)
                             + u" not found"_s);
            setState(PageStateBean(KStatusType::ERROR, translate(u"query_library_fail"_s)));
            return;
        }
        m_libraryMissing = false;
        m_library = found;
        m_facade = std::make_unique<AudiobookFacade>(*m_deps.drivers, *m_library);
        Q_EMIT imageHeadersChanged();
        loadBook();
    });
}

void AudiobookDetailCtr::loadBook()
{
    if (!m_facade) {
        initData();
        return;
    }
    // With initData at 1 this load gets 2; a second loadBook during the request gets 3, and the
    // reply for 2 is then ignored.
    const quint64 generation = ++m_generation;
    setState(PageStateBean::loading());
    // No request is made here, so the page reaches MAIN before this call returns. The record is
    // set and signalled before the state, so MAIN never shows the previous book.
    if (playerHoldsBook()) {
        m_followsPlayer = true;
        m_book = *m_player->book();
        Q_EMIT bookChanged();
        Q_EMIT playingIndexChanged();
        setState(PageStateBean::main());
        return;
    }
    // Cleared before the request, so a player change during the wait cannot write into m_book.
    m_followsPlayer = false;
    QCoro::connect(m_facade->startPlaySession(m_audiobookId), this,
                   [this, generation](const DriverResult<AudiobookDetailBean> &result) {
                       if (generation != m_generation)
                           return;
                       if (!result.success || !result.data) {
                           setState(PageStateBean::error());
                           return;
                       }
                       m_book = *result.data;
                       AppLogger::debug(u"有声书上次播放记录: "_s + QString::number(m_book.startTrackIndex) + u"  "_s
                                        + QString::number(m_book.startTrackPosition));
                       Q_EMIT bookChanged();
                       Q_EMIT playingIndexChanged();
                       setState(PageStateBean::main());
                   });
}

void AudiobookDetailCtr::retry()
{
    if (m_libraryMissing || !m_facade)
        initData();
    else
        loadBook();
}

void AudiobookDetailCtr::play()
{
    // Only MAIN guarantees that m_book holds a loaded record to hand to the player.
    if (!m_player || m_state.status != KStatusType::MAIN)
        return;
    // A held book without a current chapter has nothing to resume and falls through to playBook.
    if (playerHoldsBook() && m_player->currentChapter()) {
        // It goes on from where it is: the record's point is where this session began.
        if (m_player->ownsPlayer() && m_player->isPlaying())
            return;
        // The task captures the player, not the page. The QPointer turns null if the player is
        // destroyed first, and the task then ends without a call.
        QPointer<AudiobookPlayerService> player = m_player;
        runInBackground([player]() -> QCoro::Task<> {
            if (!player)
                co_return;
            auto playing = player->play();
            co_await std::move(playing);
        });
        return;
    }
    m_player->playBook(m_book, m_book.startTrackIndex, std::chrono::seconds(m_book.startTrackPosition));
}

void AudiobookDetailCtr::playChapter(int index)
{
    // With 12 tracks, 0 to 11 pass; before a book is loaded the list is empty and every index is
    // refused.
    if (!m_player || index < 0 || index >= m_book.tracks.size())
        return;
    m_player->playBook(m_book, index);
}

void AudiobookDetailCtr::openList(int filterType, const QString &filter)
{
    openAudiobookList(m_deps.navigate, m_book.serverLibraryId, m_libraryId, filterType, filter);
}

int AudiobookDetailCtr::playingIndex() const
{
    // Matches by track id within the page's own list, so the result is a row of this page: with
    // tracks a, b, c and c playing it is 2.
    if (!playerHoldsBook() || !m_player->currentChapter())
        return -1;
    const QString trackId = m_player->currentChapter()->id;
    for (qsizetype i = 0; i < m_book.tracks.size(); ++i)
        if (m_book.tracks.at(i).id == trackId)
            return int(i);
    return -1;
}

QVariantMap AudiobookDetailCtr::imageHeaders() const
{
    // Empty until the facade exists, which is why initData emits imageHeadersChanged right after
    // building it.
    return m_facade ? headerMapToVariant(m_facade->getDriverHeaders()) : QVariantMap();
}

QVariantMap AudiobookDetailCtr::bookValue() const
{
    const AudiobookDetailBean &b = m_book;
    QStringList facts;
    for (const QString &fact : {b.publishedYear, b.language, formatHms(b.duration), formatBytes(b.size)})
        if (!fact.isEmpty())
            facts << fact;
    QVariantList tracks;
    for (const AudiobookTrackBean &t : b.tracks)
        tracks << QVariantMap{{u"fileName"_s, t.fileName},
                              {u"sizeText"_s, t.size != 0 ? formatBytes(t.size) : QString()},
                              {u"timeText"_s, formatHms(0) + u" - "_s + formatHms(t.duration)}};
    const bool played = b.startTime != 0;
    // Guards the at() calls below: with 12 tracks, an index of -1 or 12 leaves playToName and
    // playToTime empty.
    const bool hasTrack = b.startTrackIndex >= 0 && b.startTrackIndex < b.tracks.size();
    // startedAt is divided by 1000 because the formatter takes seconds: 1700000000000 becomes
    // 1700000000. startTrackPosition is already in seconds, as play() also assumes.
    return {
        {u"title"_s, b.title},
        {u"cover"_s, b.cover},
        {u"facts"_s, facts},
        {u"description"_s, b.description},
        {u"authors"_s, idsAndNames(b.authors)},
        {u"narrators"_s, names(b.narrators)},
        {u"tags"_s, names(b.tags)},
        {u"genres"_s, names(b.genres)},
        {u"series"_s, idsAndNames(b.series)},
        {u"played"_s, played},
        {u"lastPlay"_s, played ? formatEpochSeconds(b.startedAt / 1000) : QString()},
        {u"playToName"_s, played && hasTrack ? b.tracks.at(b.startTrackIndex).fileName : QString()},
        {u"playToTime"_s, played && hasTrack ? formatHms(b.startTrackPosition) : QString()},
        {u"tracks"_s, tracks},
    };
}
