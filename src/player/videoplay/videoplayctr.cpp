/*
 * Drives one playback page: it finds an episode's address, opens it on the player and answers the
 * player's reports with history entries, danmaku, resume checks and the move to the next episode.
 * playEpisode() resolves links through resolvePlayUrl(), whose ready callback stores the new item
 * and calls startPlayback() to open the link and set speed and subtitles. These coroutines share
 * members across waits, so code resuming from one tests the self pointer, m_closed and, where
 * attempts can overlap, m_playGeneration. initPlayer() must come before playback, and onClose()
 * hands the player to a background task that outlives the page.
 */
#include "player/videoplay/videoplayctr.h"

#include "core/db/databaseservice.h"
#include "core/db/videohistoryrepository.h"
#include "core/i18n/translate.h"
#include "core/log/applogger.h"
#include "core/log/redact.h"
#include "core/settings/settingservice.h"
#include "core/async/background.h"
#include "library/progress/playprogressreporter.h"
#include "library/store/libraryrepository.h"
#include "player/cache/mediacacheservice.h"
#include "ui/shell/toastservice.h"

#include <QCoroSignal>

#include <chrono>
#include <limits>
#include <utility>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

std::chrono::microseconds videoPlayMicros(KDuration d)
{
    return std::chrono::duration_cast<std::chrono::microseconds>(d);
}

// The cast cuts towards zero, so 59.9 s counts as 59. Comparisons on the result therefore work in
// full seconds: a test for more than 2 needs at least 3 s.
qint64 videoPlayWholeSeconds(KDuration d)
{
    return std::chrono::duration_cast<std::chrono::seconds>(d).count();
}

} // namespace

VideoPlayCtr::VideoPlayCtr(Deps deps, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(deps))
{
}

VideoPlayCtr::~VideoPlayCtr()
{
    // onClose() releases the player to its own background task, so this covers a controller
    // destroyed without being closed.
    if (!m_closed && m_player)
        m_player->dispose();
}

PlayLinkResolver VideoPlayCtr::resolver() const
{
    return PlayLinkResolver({m_deps.drivers, m_deps.driverServices, m_deps.cmsParser, m_deps.videoCache});
}

// The clock can be supplied through the dependencies. onPosition() uses it to measure the time
// since the last seek.
QDateTime VideoPlayCtr::now() const
{
    return m_deps.now ? m_deps.now() : QDateTime::currentDateTimeUtc();
}

bool VideoPlayCtr::autoFullScreen() const
{
    return m_deps.settings && m_deps.settings->getAutoFullScreen();
}

bool VideoPlayCtr::tvMode() const
{
    return m_deps.settings && m_deps.settings->isTvMode();
}

void VideoPlayCtr::setPageState(PageStateBean state)
{
    m_pageState = std::move(state);
    Q_EMIT pageStateChanged();
}

void VideoPlayCtr::setLoading(bool on)
{
    // A repeated value emits nothing, unlike setPageState(), which emits on each call.
    if (m_loading == on)
        return;
    m_loading = on;
    Q_EMIT loadingChanged();
}

void VideoPlayCtr::toast(const QString &key)
{
    if (m_deps.toast)
        m_deps.toast->showToast(translate(key));
}

QString VideoPlayCtr::cover() const
{
    const std::optional<VideoPlayBean> episode = currentEpisode();
    if (episode && !episode->cover.isEmpty())
        return episode->cover;
    // Without an episode cover the item's thumb comes first and its cover is the last resort.
    return m_item.thumb.isEmpty() ? m_item.cover : m_item.thumb;
}

QString VideoPlayCtr::title() const
{
    const std::optional<VideoPlayBean> episode = currentEpisode();
    // An episode named like its item is not repeated: item A with episode A gives "A", with
    // episode 01 it gives "A  01".
    if (episode && !episode->name.isEmpty() && episode->name != m_item.name)
        return m_item.name + u"  "_s + episode->name;
    return m_item.name;
}

KPlayerCallbacks VideoPlayCtr::makeCallbacks()
{
    // The player may still report while it stops after the page has gone.
    const QPointer<VideoPlayCtr> self(this);
    KPlayerCallbacks c;
    c.onPlayingChanged = [self](bool playing) {
        // Both tests are needed. The QPointer covers a destroyed controller; m_closed covers one
        // still alive after onClose() while its released player is stopping. Without the second, a
        // late completion could start the next episode on a closed page.
        if (self && !self->m_closed)
            self->onPlayingChanged(playing);
    };
    c.onCompleted = [self] {
        if (self && !self->m_closed)
            self->onCompleted();
    };
    c.onPosition = [self](KDuration position) {
        if (self && !self->m_closed)
            self->onPosition(position);
    };
    c.onDuration = [self](KDuration duration) {
        if (self && !self->m_closed)
            self->onDuration(duration);
    };
    c.onError = [self](const QString &text) {
        if (self && !self->m_closed)
            self->onError(text);
    };
    return c;
}

QCoro::Task<> VideoPlayCtr::initPlayer()
{
    m_settingHolder = new VideoPlayerSettingHolder(m_deps.settings, this);
    // The holder is created and loaded before playerChanged goes out, because
    // PlayerSettingPanelState looks it up on that signal. The stored speed is read from it further
    // down too.
    m_settingHolder->load();
    connect(m_settingHolder, &VideoPlayerSettingHolder::danmakuSwitched, m_dueComments, &DanmakuDueModel::clear);
    KPlayerOptions options;
    options.hardwareDecoding = m_deps.settings ? m_deps.settings->isHardware() : true;
    m_player = std::make_unique<KPlayer>(m_deps.player, makeCallbacks(), options);
    Q_EMIT playerChanged();
    auto applying = setSpeed(m_settingHolder->settings().speed);
    co_await std::move(applying);
}

QCoro::Task<> VideoPlayCtr::setPlayData(int sourceIndex, int episodeIndex, VideoBean item, OpenedVideo opened)
{
    AppLogger::debug(item.name + u" == "_s + QString::number(item.libraryId) + u" == "_s + item.id);
    const std::optional<DanmakuSettingBean> danmakuStyle = m_settingHolder ? m_settingHolder->settings().danMu
                                                                           : std::nullopt;
    AppLogger::debug(u"弹幕是否开启:"_s + (!danmakuStyle ? u"null"_s : danmakuStyle->hide ? u"true"_s : u"false"_s));
    if (danmakuStyle && !danmakuStyle->hide && m_deps.danmaku) {
        // Beside the first address resolution; the service outlives the page.
        const QPointer<DanmakuService> danmaku(m_deps.danmaku);
        // The keyword is copied into the task here, before item is moved into m_item below.
        runInBackground([danmaku, episodeIndex, keyword = item.name]() -> QCoro::Task<> {
            if (!danmaku)
                co_return;
            auto matching = danmaku->autoMatch(episodeIndex, keyword);
            co_await std::move(matching);
        });
    }
    m_item = std::move(item);
    m_sourceIndex = sourceIndex;
    m_episodeIndex = episodeIndex;
    m_history = std::move(opened.history);
    Q_EMIT itemChanged();
    Q_EMIT indexesChanged();
    if (opened.facade) {
        // The library is copied out before the facade is moved away. The opener already had both,
        // so no database read is needed, and libraryLoaded is emitted just as after a read.
        m_library = opened.facade->library();
        m_facade = std::move(opened.facade);
        Q_EMIT libraryLoaded();
        co_return;
    }
    auto loading = loadLibrary();
    co_await std::move(loading);
}

QCoro::Task<> VideoPlayCtr::loadLibrary()
{
    const QPointer<VideoPlayCtr> self(this);
    // Tells playEpisode() that a missing library is still on its way, so that it waits for
    // libraryLoaded instead of giving up.
    m_libraryLoading = true;
    auto reading = LibraryRepository::readLibrary(m_deps.database, m_deps.settings, m_item.libraryId);
    const std::optional<LibraryBean> found = co_await std::move(reading);
    if (!self)
        co_return;
    // Cleared before libraryLoaded is emitted. That signal also follows a failed read, so a
    // waiting playEpisode() wakes, finds m_library empty and ends there.
    m_libraryLoading = false;
    if (!found) {
        setPageState(PageStateBean::error(translate(u"query_library_fail"_s)));
    } else {
        m_library = *found;
        // Without drivers m_library is set but m_facade stays empty; resolvePlayUrl() then answers
        // with its no-address message.
        if (m_deps.drivers)
            m_facade = std::make_shared<VideoFacade>(*m_deps.drivers, *found);
    }
    Q_EMIT libraryLoaded();
}

// Checks the source index before the episode index, since the second is only meaningful inside a
// valid group. The episode is returned as a copy, which lets startPlayback() keep using it across
// waits while m_item may be replaced.
std::optional<VideoPlayBean> VideoPlayCtr::currentEpisode() const
{
    const qsizetype groupCount = m_item.groups ? m_item.groups->size() : 0;
    if (groupCount == 0 || m_sourceIndex < 0 || m_sourceIndex >= groupCount) {
        AppLogger::debug(u"剧集下标大于剧集数 "_s + QString::number(groupCount) + u" <= "_s
                         + QString::number(m_sourceIndex));
        return std::nullopt;
    }
    const QList<VideoPlayBean> &episodes = m_item.groups->at(m_sourceIndex).episodes;
    if (m_episodeIndex < 0 || m_episodeIndex >= episodes.size()) {
        AppLogger::error(u"集数下标大于集数 "_s + QString::number(episodes.size()) + u" <= "_s
                         + QString::number(m_episodeIndex));
        return std::nullopt;
    }
    return episodes.at(m_episodeIndex);
}

// Depends on m_sourceIndex, m_episodeIndex and m_urlIndex together, so they must be set before the
// call. An index out of range or an episode without links gives nullopt.
std::optional<PlayLinkBean> VideoPlayCtr::currentLink() const
{
    const std::optional<VideoPlayBean> episode = currentEpisode();
    if (!episode || !episode->links || m_urlIndex < 0 || m_urlIndex >= episode->links->size())
        return std::nullopt;
    return episode->links->at(m_urlIndex);
}

// Starts the coroutine from a plain call. The task holds a QPointer because the controller may be
// gone by the time it runs.
void VideoPlayCtr::play(int sourceIndex, int episodeIndex)
{
    const QPointer<VideoPlayCtr> self(this);
    runInBackground([self, sourceIndex, episodeIndex]() -> QCoro::Task<> {
        if (!self)
            co_return;
        auto playing = self->playEpisode(sourceIndex, episodeIndex, true);
        co_await std::move(playing);
    });
}

void VideoPlayCtr::retry()
{
    play(m_sourceIndex, m_episodeIndex);
}

void VideoPlayCtr::next()
{
    const QPointer<VideoPlayCtr> self(this);
    runInBackground([self]() -> QCoro::Task<> {
        if (self) {
            auto moving = self->playNextEpisode();
            co_await std::move(moving);
        }
    });
}

void VideoPlayCtr::previous()
{
    const QPointer<VideoPlayCtr> self(this);
    runInBackground([self]() -> QCoro::Task<> {
        if (self) {
            auto moving = self->playPreviousEpisode();
            co_await std::move(moving);
        }
    });
}

QCoro::Task<> VideoPlayCtr::playEpisode(int sourceIndex, int episodeIndex, bool autoPlay)
{
    const QPointer<VideoPlayCtr> self(this);
    // Each call takes a new number, and an older attempt that wakes later sees the difference and
    // leaves. If attempt 7 is waiting when attempt 8 starts, 7 compares 7 with 8 and stops before
    // touching the item.
    const quint64 generation = ++m_playGeneration;
    m_playCancel->cancel();
    // The old attempt keeps its own cancelled token through the shared pointer; the new attempt
    // needs a fresh one or it would start out cancelled.
    m_playCancel = std::make_shared<CancelToken>();
    // The opener does not wait for the library: the page may start before it is read.
    if (!m_library && m_libraryLoading) {
        co_await qCoro(this, &VideoPlayCtr::libraryLoaded);
        if (!self || m_closed || generation != m_playGeneration)
            co_return;
    }
    // The page shows the missing library; nothing can be resolved without its driver.
    if (!m_library) {
        AppLogger::error(u"开始播放失败：媒体库不存在"_s);
        // onPosition() sets this flag before asking for the next episode. Left set, it would make
        // onPosition() ignore all further reports.
        m_changePending = false;
        co_return;
    }
    // From here until the new address is open, onPosition() drops what it gets. Late positions of
    // the old media would otherwise refill m_lastPosition, which is reset on the next line.
    m_changePending = true;
    m_lastPosition = 0ms;
    Q_EMIT episodeRequested(sourceIndex, episodeIndex, autoPlay);
    setPageState(PageStateBean::loading(translate(u"get_play_url"_s)));
    setLoading(true);
    const qsizetype groupCount = m_item.groups ? m_item.groups->size() : 0;
    AppLogger::debug(u"开始播放=> 剧集数："_s + QString::number(groupCount) + u" ， 下标："_s
                     + QString::number(m_sourceIndex) + u" = "_s + QString::number(m_episodeIndex) + u"  "_s
                     + (autoPlay ? u"true"_s : u"false"_s));
    // The old media is stopped before the address is looked up, so it does not run on during the
    // wait.
    if (m_player) {
        auto stopping = m_player->stop();
        co_await std::move(stopping);
        if (!self || m_closed || generation != m_playGeneration)
            co_return;
    }
    m_dueComments->clear();
    // The new episode's first second is handed out even when it equals the old one's last.
    m_lastDanmakuSecond = -1;
    const bool inside = groupCount > 0 && sourceIndex >= 0 && sourceIndex < groupCount && episodeIndex >= 0
                        && episodeIndex < m_item.groups->at(sourceIndex).episodes.size();
    if (!inside) {
        m_changePending = false;
        co_return;
    }
    // The item and indexes move only here, once the address is known; until then the members still
    // describe the previous episode. The comments are loaded after startPlayback() returns, so
    // fetching them does not hold up the start.
    ReadyCallback onReady = [self, generation, sourceIndex, episodeIndex, autoPlay](VideoBean item) -> QCoro::Task<> {
        if (!self || self->m_closed || generation != self->m_playGeneration)
            co_return;
        self->m_item = std::move(item);
        self->m_sourceIndex = sourceIndex;
        self->m_episodeIndex = episodeIndex;
        Q_EMIT self->itemChanged();
        Q_EMIT self->indexesChanged();
        auto starting = self->startPlayback(autoPlay, 0);
        co_await std::move(starting);
        if (!self || self->m_closed || !self->m_deps.danmaku)
            co_return;
        // The chosen match's comments for this episode (nothing while there is no match).
        DanmakuService *danmaku = self->m_deps.danmaku;
        auto loading = danmaku->loadComments(episodeIndex, danmaku->selectedAnime());
        co_await std::move(loading);
    };
    // A failure of an attempt that has been replaced is dropped, so its dialog cannot cover the
    // newer episode.
    FailCallback onFail = [self, generation](const QString &message) {
        if (!self || self->m_closed || generation != self->m_playGeneration)
            return;
        self->showPlayFailDialog(message, translate(u"play_fail_message"_s));
    };
    auto resolving = resolvePlayUrl(sourceIndex, episodeIndex, m_library, onReady, onFail, m_item);
    co_await std::move(resolving);
    // Only the latest attempt may clear the flag. An older one ending late would otherwise let
    // onPosition() act in the middle of the newer change.
    if (self && generation == m_playGeneration)
        m_changePending = false;
}

// Works in two stages: the facade fills in the episode's links, then the resolver turns the first
// link into an address. The item is a copy, changed here and handed to onReady, so m_item stays
// untouched until then. A bad index or missing address ends in onFail; a closed page or a
// cancelled request ends in neither callback.
QCoro::Task<> VideoPlayCtr::resolvePlayUrl(int sourceIndex, int episodeIndex, std::optional<LibraryBean> library,
                                           ReadyCallback onReady, FailCallback onFail, VideoBean item)
{
    const QPointer<VideoPlayCtr> self(this);
    const qsizetype groupCount = item.groups ? item.groups->size() : 0;
    // The order matters: the source index is proved valid before at() uses it to count the
    // episodes.
    if (sourceIndex < 0 || sourceIndex >= groupCount || episodeIndex < 0
        || episodeIndex >= item.groups->at(sourceIndex).episodes.size() || !library || !m_facade) {
        onFail(translate(u"no_play_url"_s));
        co_return;
    }
    // Taken before the first wait, since a later playEpisode() replaces m_playCancel. This attempt
    // must keep the token that was cancelled for it, not pick up the new one.
    const CancelTokenPtr cancel = m_playCancel;
    // The page's one facade, held across the waits below.
    const std::shared_ptr<VideoFacade> facade = m_facade;
    VideoPlayBean entry = (*item.groups)[sourceIndex].episodes[episodeIndex];
    auto asking = facade->getPlayLinks(item, entry);
    entry = co_await std::move(asking);
    if (!self || m_closed)
        co_return;
    (*item.groups)[sourceIndex].episodes[episodeIndex] = entry;
    if (!entry.links || entry.links->isEmpty()) {
        onFail(translate(u"no_play_url"_s));
        co_return;
    }
    // Looks the string up anew on each call, so no reference into the implicitly shared lists has
    // to survive the wait below.
    auto firstUrl = [&item, sourceIndex, episodeIndex]() -> QString & {
        return (*(*item.groups)[sourceIndex].episodes[episodeIndex].links)[0].url;
    };
    PlayLinkRequest request;
    request.library = *library;
    request.url = firstUrl();
    request.cancel = cancel;
    // Only link 0 is resolved here, which matches the url index 0 that onReady passes to
    // startPlayback().
    auto resolving = resolver().resolveAddress(std::move(request));
    const PlayLinkResult answer = co_await std::move(resolving);
    if (!self || m_closed || answer.isCancelled())
        co_return;
    if (!answer.isReady()) {
        onFail(answer.message);
        co_return;
    }
    if (answer.address != firstUrl())
        firstUrl() = answer.address;
    auto ready = onReady(item);
    co_await std::move(ready);
}

QCoro::Task<std::optional<VideoHistoryRow>> VideoPlayCtr::readHistory()
{
    // The row the opening read serves the first start; a later start reads the row stored since.
    if (std::optional<VideoHistoryRow> held = std::exchange(m_history, std::nullopt))
        co_return held;
    if (!m_deps.database)
        co_return std::nullopt;
    // Lives in the coroutine's frame and so lasts through the wait for the query.
    VideoHistoryRepository history(*m_deps.database);
    auto reading = history.findHistory(m_item.libraryId, m_item.id);
    const auto row = co_await std::move(reading);
    // A failed query counts as no history: the episode still plays, just without a stored resume
    // point.
    if (!row.ok())
        co_return std::nullopt;
    co_return row.value();
}

// Opens one link of the episode the indexes already point at, so playEpisode() sets them first.
// The generation is read here, not raised: the start belongs to the attempt that asked for it.
// After the history and the link are fetched the number is compared again, because another episode
// may have been chosen meanwhile.
QCoro::Task<> VideoPlayCtr::startPlayback(bool autoPlay, int urlIndex)
{
    const QPointer<VideoPlayCtr> self(this);
    const quint64 generation = m_playGeneration;
    const CancelTokenPtr cancel = m_playCancel;
    if (!m_player)
        co_return;
    auto stopping = m_player->stop();
    co_await std::move(stopping);
    if (!self || m_closed)
        co_return;
    // The other audio owners are asked to pause only for an automatic start. The move made by
    // onPosition() passes false and skips them.
    if (autoPlay) {
        for (AudioPlayerOwner *owner : m_deps.audioOwners) {
            auto pausing = owner->pauseIfOwner();
            co_await std::move(pausing);
            if (!self || m_closed)
                co_return;
        }
    }
    // Must come before currentLink(), which reads m_urlIndex.
    m_urlIndex = urlIndex;
    Q_EMIT indexesChanged();
    const std::optional<VideoPlayBean> episode = currentEpisode();
    const bool noLinks = !episode || !episode->links || episode->links->isEmpty();
    AppLogger::debug((episode ? episode->name : QString()) + u" ===> "_s
                     + QString::number(episode && episode->links ? episode->links->size() : 0) + u' '
                     + (noLinks ? u"true"_s : u"false"_s));
    const std::optional<PlayLinkBean> link = currentLink();
    if (!link || !m_library) {
        showPlayFailDialog(translate(u"no_playable_resource"_s), translate(u"play_fail_message"_s));
        co_return;
    }
    setPageState(PageStateBean::loading(translate(u"loading_video"_s)));
    setLoading(true);
    PlayLinkRequest request;
    request.library = *m_library;
    request.url = link->url;
    // These fields are what the start position is worked out from: the intro skip, the episode's
    // own position and, once read, the history row with the indexes to match it against.
    request.start.jumpStart = m_settingHolder ? m_settingHolder->settings().jumpStart : 0;
    request.start.position = episode->position;
    request.start.groupIndex = m_sourceIndex;
    request.start.playIndex = m_episodeIndex;
    request.linkCount = episode->links->size();
    request.cancel = cancel;
    auto reading = readHistory();
    request.start.history = co_await std::move(reading);
    if (!self || m_closed || generation != m_playGeneration)
        co_return;
    auto preparing = resolver().openLink(std::move(request));
    const PlayLinkResult answer = co_await std::move(preparing);
    if (!self || m_closed || generation != m_playGeneration || answer.isCancelled())
        co_return;
    if (!answer.isReady()) {
        if (m_deps.toast)
            m_deps.toast->showToast(answer.message);
        co_return;
    }
    const QString address = answer.address;
    const qint64 start = answer.startSeconds;
    // The start rule knew the length only from the history row: the engine's length settles it.
    m_resumeSkip = static_cast<qint64>(m_settingHolder ? m_settingHolder->settings().jumpStart : 0);
    // A start beyond the intro skip is a resume point and is kept for onDuration(). With a skip of
    // 90, a start of 1200 is kept, while a start of 90 is just the skip and needs no check. Both
    // members are set before open(), because the length may be reported while it is awaited.
    m_resumeToCheck = start > m_resumeSkip ? std::optional<qint64>(start) : std::nullopt;
    const KHeaders playerHeaders = answer.headers;
    // Copied into a QVariantMap, a form QML can read as a plain object.
    QVariantMap shownHeaders;
    for (auto it = playerHeaders.cbegin(); it != playerHeaders.cend(); ++it)
        shownHeaders.insert(it.key(), it.value());
    Q_EMIT playbackOpened(address, shownHeaders, start);
    auto opening = m_player->open(playerHeaders, autoPlay, address, std::chrono::seconds(start));
    const bool opened = co_await std::move(opening);
    if (!self || m_closed)
        co_return;
    // The address is open, so position reports count again. An attempt that has been overtaken
    // leaves the flag to the newer one.
    if (generation == m_playGeneration)
        m_changePending = false;
    if (!opened) {
        showPlayFailDialog(translate(u"link_unavailable"_s) + u'\n' + Redact::url(link->url),
                           translate(u"play_fail_message"_s));
        co_return;
    }
    // The stored speed is set again for each opened link, with 1.0 standing in when there is no
    // holder.
    auto applying = setSpeed(m_settingHolder ? m_settingHolder->settings().speed : 1.0);
    co_await std::move(applying);
    if (!self || m_closed)
        co_return;
    auto subtitles = loadExternalSubtitles();
    co_await std::move(subtitles);
}

QCoro::Task<> VideoPlayCtr::loadExternalSubtitles()
{
    const QPointer<VideoPlayCtr> self(this);
    const std::optional<PlayLinkBean> link = currentLink();
    if (!link)
        co_return;
    // The link is a local copy, so the loop is not disturbed if m_item changes during a wait.
    // Tracks are selected one after another, which makes the last one set the final selection.
    for (const SubtitleLinkBean &sub : link->subtitles) {
        AppLogger::debug(u"外挂字幕链接:"_s + Redact::url(sub.url));
        // This ends the whole loop, not just the entry: with three subtitles of which the second
        // matches, only the first is set.
        if (sub.url.isEmpty() || sub.title.value_or(QString()).contains(u"danmu"_s))
            break;
        KSubtitleTrack track;
        // The address doubles as the track's id.
        track.id = sub.url;
        track.title = sub.title;
        track.language = sub.language;
        track.format = sub.format;
        auto selecting = setSubtitleTrack(track);
        co_await std::move(selecting);
        if (!self || m_closed)
            co_return;
    }
}

QCoro::Task<> VideoPlayCtr::setSubtitleTrack(KSubtitleTrack track)
{
    // There is no player before initPlayer() or after onClose(), and the request is then dropped.
    // setAudioTrack() does the same.
    if (!m_player)
        co_return;
    auto selecting = m_player->setSubtitleTrack(std::move(track));
    co_await std::move(selecting);
}

QCoro::Task<> VideoPlayCtr::setAudioTrack(KAudioTrack track)
{
    if (!m_player)
        co_return;
    auto selecting = m_player->setAudioTrack(std::move(track));
    co_await std::move(selecting);
}

// The value is stored before it is applied, so it is kept even without a player. The settings
// panel, initPlayer() and startPlayback() all come through here, which keeps the stored and the
// running speed together.
QCoro::Task<> VideoPlayCtr::setSpeed(double speed)
{
    if (m_settingHolder)
        m_settingHolder->setSpeed(speed);
    if (!m_player)
        co_return;
    auto applying = m_player->setSpeed(speed);
    co_await std::move(applying);
}

void VideoPlayCtr::showPlayFailDialog(const QString &message, const QString &title)
{
    // The engine's error and the failed open of one attempt make one dialog.
    if (m_failShownFor == m_playGeneration && m_playGeneration != 0)
        return;
    m_failShownFor = m_playGeneration;
    Q_EMIT playFailDialogRequested(message, title);
}

// A position or duration that is not given is read from the player. Nothing is reported without a
// facade, a reporter and a player, so reports before the library is there are dropped.
void VideoPlayCtr::reportPlayState(PlaybackEvent::Kind kind, std::optional<KDuration> position,
                                   std::optional<KDuration> duration)
{
    if (!m_facade || !m_deps.reporter || !m_player)
        return;
    const KDuration length = duration ? *duration : m_player->value().duration();
    // With no length and no explicit position there is nothing worth storing, so only Progress
    // reports pass.
    if (length == 0ms && !position && kind != PlaybackEvent::Kind::Progress)
        return;
    const bool paused = m_closed || !m_player->value().isPlaying();
    const KDuration at = position ? *position : m_player->value().position();
    m_deps.reporter->updateHistory(m_facade->library(), videoPlayMicros(length), kind, m_sourceIndex, m_episodeIndex,
                                   paused, videoPlayMicros(at), m_urlIndex, m_item);
}

void VideoPlayCtr::onDuration(KDuration duration)
{
    // Zero means the length is not known yet. The first real length is what takes the page from
    // loading to its main state.
    if (duration == 0ms)
        return;
    setPageState(PageStateBean::main());
    setLoading(false);
    // The exchange empties m_resumeToCheck, so the check happens once per start. A later length
    // report cannot throw the viewer back to the beginning.
    if (const std::optional<qint64> resume = std::exchange(m_resumeToCheck, std::nullopt);
        resume && m_player && PlayLinkResolver::isWatchedToEnd(*resume, videoPlayWholeSeconds(duration))) {
        // Watched to the end already: it plays again from the start.
        const QPointer<VideoPlayCtr> self(this);
        const KDuration target = std::chrono::seconds(m_resumeSkip);
        // This handler is a plain function and cannot wait, so the seek runs as its own task and
        // looks the controller up again.
        runInBackground([self, target]() -> QCoro::Task<> {
            if (!self || !self->m_player)
                co_return;
            auto seeking = self->m_player->seekTo(target);
            co_await std::move(seeking);
        });
    }
    reportPlayState(PlaybackEvent::Kind::Start);
}

void VideoPlayCtr::onPlayingChanged(bool playing)
{
    // Play and pause changes before the length is known belong to loading and are not written to
    // the history.
    if (m_player && m_player->value().duration() != 0ms)
        reportPlayState(playing ? PlaybackEvent::Kind::Unpause : PlaybackEvent::Kind::Pause);
}

void VideoPlayCtr::onError(const QString &text)
{
    if (text.trimmed().isEmpty())
        return;
    AppLogger::error(u"播放错误 "_s + Redact::text(text));
    // An error naming an http address is taken as a dead link and gets the dialog with the current
    // link, redacted. Other errors make a short toast.
    if (text.contains(u"http"_s)) {
        const std::optional<PlayLinkBean> link = currentLink();
        showPlayFailDialog(translate(u"link_unavailable"_s) + u'\n' + Redact::url(link ? link->url : QString()),
                           translate(u"play_fail_message"_s));
        return;
    }
    if (m_deps.toast)
        m_deps.toast->showToast(Redact::text(text));
}

// Does three jobs in a fixed order: it undoes sudden jumps back, passes the position on to danmaku
// and history, and moves to the next episode once the outro begins. The jump test comes first so
// that a wrong position reaches neither of the others.
void VideoPlayCtr::onPosition(KDuration position)
{
    if (!m_player || m_changePending)
        return;
    const KPlayerValue &value = m_player->value();
    // A start point past the end comes as the first positions, before the length is known. It
    // was never played: the guard below must not take the media back to it.
    if (value.duration() > 0ms && m_lastPosition > value.duration())
        m_lastPosition = 0ms;
    if (m_lastPosition > 3s && value.isPlaying() && !value.isCompleted()) {
        // If the last position was 125 s and 40 s arrives, back is 85. Unless a seek was made
        // within the last 2 seconds, the player is sent to 125 s again; after a recent seek the
        // jump is taken as wanted.
        const qint64 back = videoPlayWholeSeconds(m_lastPosition - position);
        const QDateTime seek = m_player->lastSeekTime();
        // Without any seek so far the largest value is used, so the guard stays active.
        const qint64 sinceSeek = seek.isValid() ? seek.secsTo(now()) : std::numeric_limits<qint64>::max();
        if (back > 2 && sinceSeek > 2) {
            AppLogger::debug(u"播放突然回跳，可能是ts片段问题，恢复进度 "_s + QString::number(m_lastPosition.count())
                             + u" => "_s + QString::number(position.count()));
            const QPointer<VideoPlayCtr> self(this);
            const KDuration target = m_lastPosition;
            runInBackground([self, target]() -> QCoro::Task<> {
                if (!self || !self->m_player)
                    co_return;
                auto seeking = self->m_player->seekTo(target);
                co_await std::move(seeking);
            });
            // Leaves before m_lastPosition is overwritten, so the good position is kept for the
            // following reports.
            return;
        }
    }
    m_lastPosition = position;
    danmakuTick(position);
    reportPlayState(PlaybackEvent::Kind::Progress);
    const KDuration duration = value.duration();
    if (duration == 0ms || position == 0ms || !m_settingHolder)
        return;
    // With a length of 2700 and an outro of 60, position 2640 leaves 60 and plays on, while 2641
    // leaves 59 and moves on. With an outro of 0 the remainder must be negative, so the normal end
    // goes through onCompleted().
    const qint64 remaining = videoPlayWholeSeconds(duration) - videoPlayWholeSeconds(position);
    if (static_cast<double>(remaining) >= m_settingHolder->settings().jumpEnd)
        return;
    const qsizetype groupCount = m_item.groups ? m_item.groups->size() : 0;
    if (m_sourceIndex < 0 || m_sourceIndex >= groupCount)
        return;
    const qsizetype episodeCount = m_item.groups->at(m_sourceIndex).episodes.size();
    int source = -1;
    int episode = -1;
    if (m_episodeIndex < episodeCount - 1) {
        source = m_sourceIndex;
        episode = m_episodeIndex + 1;
    } else if (m_sourceIndex < groupCount - 1) {
        source = m_sourceIndex + 1;
        episode = 0;
    } else {
        // The last episode of the last source has no successor, so its outro is played to the end.
        return;
    }
    // Until the next episode's address is open, later reports of this one change nothing.
    m_changePending = true;
    const QPointer<VideoPlayCtr> self(this);
    runInBackground([self, source, episode]() -> QCoro::Task<> {
        if (!self)
            co_return;
        auto playing = self->playEpisode(source, episode, false);
        co_await std::move(playing);
    });
}

void VideoPlayCtr::danmakuTick(KDuration position)
{
    if (!m_deps.danmaku || !m_deps.danmaku->hasMatchComments())
        return;
    if (!m_settingHolder || !m_settingHolder->settings().danMu || m_settingHolder->settings().danMu->hide)
        return;
    const int second = static_cast<int>(videoPlayWholeSeconds(position));
    // Positions can arrive several times within a second, and the same comments must not be handed
    // out twice. The test is for a different second, not a later one, so seeking back shows
    // comments again. Only the current second is looked up: a jump from 10 to 15 skips the
    // comments of 11 to 14.
    if (second == m_lastDanmakuSecond)
        return;
    m_lastDanmakuSecond = second;
    const QList<DanmakuCommentBean> comments = m_deps.danmaku->commentsAt(second);
    QList<DanmakuContentItem> due;
    due.reserve(comments.size());
    for (const DanmakuCommentBean &c : comments) {
        DanmakuContentItem item;
        item.text = c.text;
        // The colour is packed as 0xRRGGBB: 16711680 is 0xFF0000 and gives red 255, green 0, blue
        // 0. Alpha is fixed at opaque.
        item.color = QColor((c.color >> 16) & 0xFF, (c.color >> 8) & 0xFF, c.color & 0xFF, 0xFF);
        // Mode 4 sits at the bottom and 5 at the top; other modes scroll.
        item.type = c.mode == 4   ? DanmakuItemType::Bottom
                    : c.mode == 5 ? DanmakuItemType::Top
                                  : DanmakuItemType::Scroll;
        due.append(item);
    }
    m_dueComments->setDue(due);
}

void VideoPlayCtr::onCompleted()
{
    // Reported before next(), because the report reads the item and indexes that the next episode
    // will replace.
    reportPlayState(PlaybackEvent::Kind::Stop);
    next();
}

// Goes on within the source first, then to the first episode of the following source. With sources
// of 12 and 3 episodes, index 11 of source 0 leads to source 1, index 0; after index 2 of source 1
// the toast appears.
QCoro::Task<> VideoPlayCtr::playNextEpisode()
{
    const qsizetype groupCount = m_item.groups ? m_item.groups->size() : 0;
    if (groupCount == 0 || m_sourceIndex < 0 || m_sourceIndex >= groupCount
        || m_item.groups->at(m_sourceIndex).episodes.isEmpty())
        co_return;
    const qsizetype episodeCount = m_item.groups->at(m_sourceIndex).episodes.size();
    if (m_episodeIndex < episodeCount - 1) {
        auto playing = playEpisode(m_sourceIndex, m_episodeIndex + 1);
        co_await std::move(playing);
    } else if (m_sourceIndex < groupCount - 1) {
        auto playing = playEpisode(m_sourceIndex + 1, 0);
        co_await std::move(playing);
    } else {
        toast(u"last_episode"_s);
    }
}

// Steps back within the source. From index 0 it goes to index 0 of the source before, and in the
// first source it only shows the toast.
QCoro::Task<> VideoPlayCtr::playPreviousEpisode()
{
    const qsizetype groupCount = m_item.groups ? m_item.groups->size() : 0;
    if (groupCount == 0 || m_sourceIndex < 0 || m_sourceIndex >= groupCount
        || m_item.groups->at(m_sourceIndex).episodes.isEmpty())
        co_return;
    if (m_episodeIndex >= 1) {
        auto playing = playEpisode(m_sourceIndex, m_episodeIndex - 1);
        co_await std::move(playing);
    } else if (m_sourceIndex < 1) {
        toast(u"first_episode"_s);
    } else {
        auto playing = playEpisode(m_sourceIndex - 1, 0);
        co_await std::move(playing);
    }
}

void VideoPlayCtr::onClose()
{
    // A second call does nothing; the player and the facade have already been handed over.
    if (m_closed)
        return;
    // Read now, because the player is released below and stopped before the final report is made.
    const KDuration position = m_player ? m_player->value().position() : 0ms;
    const KDuration duration = m_player ? m_player->value().duration() : 0ms;
    m_closed = true;
    // Makes waiting attempts see a foreign number and stop, alongside the m_closed test. The
    // cancel calls below end the lookups still running.
    ++m_playGeneration;
    if (m_deps.cmsParser)
        m_deps.cmsParser->cancel();
    m_playCancel->cancel();
    if (m_deps.danmaku)
        m_deps.danmaku->clear();
    m_dueComments->clear();

    // Everything below outlives the controller: the player, a copy of what the report needs and
    // the global cache service.
    std::shared_ptr<KPlayer> player(m_player.release());
    std::shared_ptr<VideoFacade> facade = std::move(m_facade);
    QPointer<PlayProgressReporter> reporter(m_deps.reporter);
    QPointer<VideoCacheService> cache(m_deps.videoCache);
    const VideoBean item = m_item;
    const int source = m_sourceIndex;
    const int episode = m_episodeIndex;
    const int link = m_urlIndex;
    runInBackground([player, facade, reporter, cache, item, source, episode, link, position,
                     duration]() -> QCoro::Task<> {
        if (player) {
            // The stop is awaited before dispose(), so the player is not torn down while still
            // stopping.
            auto stopping = player->stop();
            co_await std::move(stopping);
            player->dispose();
        }
        // Skipped when neither length nor position was ever known, so that a page closed while
        // loading does not store an empty record. Paused is passed as true since playback is over.
        if (facade && reporter && (duration != 0ms || position != 0ms))
            reporter->updateHistory(facade->library(), videoPlayMicros(duration), PlaybackEvent::Kind::Stop, source,
                                    episode, true, videoPlayMicros(position), link, item);
        // Comes after the player has stopped, so it no longer reads from the streams. They are
        // stopped before the cache is cleared, and the pointer is tested again because the service
        // may go away during the wait.
        if (cache) {
            auto stoppingStreams = cache->stopStreams();
            co_await std::move(stoppingStreams);
        }
        if (cache) {
            auto clearing = cache->clearCache();
            co_await std::move(clearing);
        }
    });
}
