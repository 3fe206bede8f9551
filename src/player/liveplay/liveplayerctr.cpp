/*
 * Drives the live TV page: holds channel groups and three indexes (group, channel, source), opens
 * the address they select in the player and matches the channel to its programme guide.
 * setLiveList stores the groups, loads the library for its user agent and only then plays; the
 * later switches also end in the coroutine playSource, which opens the address and then looks up
 * the guide. Work that waits is guarded by m_playGeneration: a newer request or onClose raises it,
 * and an older one that wakes up afterwards drops its result. Player errors come back through
 * callbacks and either move on to the channel's next source or fail the channel. After onClose
 * nothing plays again.
 */
#include "player/liveplay/liveplayerctr.h"

#include "core/http/useragentservice.h"
#include "core/i18n/translate.h"
#include "core/log/applogger.h"
#include "core/log/redact.h"
#include "core/settings/settingservice.h"
#include "core/async/background.h"
#include "library/driver/httpdriver.h"
#include "library/store/libraryrepository.h"
#include "player/liveplay/epgservice.h"
#include "player/cache/mediacacheservice.h"
#include "player/videoplay/bars/playerbartexts.h"
#include "ui/shell/toastservice.h"

#include <QDateTime>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <exception>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Period in milliseconds of the check for the programme on air, used when the dependencies give
// none.
constexpr int kLiveProgrammeIntervalMs = 3000;

// Headers as one log line, such as {referer: host, User-Agent: name}. Masking comes first, so the
// raw values never reach the text.
QString liveHeaderText(const KHeaders &headers)
{
    QStringList parts;
    const QMap<QString, QString> shown = Redact::headers(headers);
    for (auto it = shown.cbegin(); it != shown.cend(); ++it)
        parts << it.key() + u": "_s + it.value();
    return u'{' + parts.join(u", "_s) + u'}';
}

// The one shape of a channel in both groupList and channelsOf; a key changed here changes in both.
QVariantMap liveChannelMap(const LiveChannelBean &channel)
{
    return {{u"name"_s, channel.name}, {u"cover"_s, channel.coverText()}, {u"urls"_s, channel.urls}};
}

// Times as seconds since the epoch.
QVariantMap liveProgrammeMap(const EpgProgrammeBean &programme)
{
    return {{u"start"_s, programme.start}, {u"stop"_s, programme.stop}, {u"title"_s, programme.title}};
}

} // namespace

// The player kind is read once, here. A later change of the setting does not alter how this
// controller's onPlayerError judges reports.
LivePlayerCtr::LivePlayerCtr(Deps deps, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(deps))
    , m_playerKind(m_deps.settings ? m_deps.settings->playerType() : u"MPV"_s)
{
    // Guides load in the background and may arrive after a channel has started, so their arrival
    // has to trigger a second lookup.
    if (m_deps.epg)
        connect(m_deps.epg, &EpgService::guidesChanged, this, &LivePlayerCtr::onGuidesChanged);
}

LivePlayerCtr::~LivePlayerCtr()
{
    // Only for a controller destroyed without onClose. After onClose the player belongs to the
    // background task, which disposes of it once it has stopped.
    if (!m_closed && m_player)
        m_player->dispose();
}

void LivePlayerCtr::onStart()
{
    onInit();
}

void LivePlayerCtr::onInit()
{
    createPlayer();
}

KPlayerCallbacks LivePlayerCtr::makeCallbacks()
{
    // The player may still report while it stops after the page has gone.
    const QPointer<LivePlayerCtr> self(this);
    // The callbacks hold a guarded pointer and test it before m_closed, because reading a member
    // of a destroyed controller would be invalid.
    KPlayerCallbacks c;
    c.onDuration = [self](KDuration duration) {
        if (self && !self->m_closed)
            self->onPlayerDuration(duration);
    };
    c.onError = [self](const QString &text) {
        if (self && !self->m_closed)
            self->onPlayerError(text);
    };
    return c;
}

// Makes the player once; further calls keep the existing one, with its callbacks and its
// connection.
void LivePlayerCtr::createPlayer()
{
    if (m_player)
        return;
    KPlayerOptions options;
    options.hardwareDecoding = m_deps.settings ? m_deps.settings->isHardware() : true;
    m_player = std::make_unique<KPlayer>(m_deps.player, makeCallbacks(), options);
    connect(m_player.get(), &KPlayer::valueChanged, this, &LivePlayerCtr::resolutionChanged);
    Q_EMIT playerChanged();
}

// Signals even when the new state equals the old one, unlike setIndexes.
void LivePlayerCtr::setPageState(PageStateBean state)
{
    m_pageState = std::move(state);
    Q_EMIT pageStateChanged();
}

// Changes the three indexes together and signals once, so a listener never sees a new group paired
// with the old channel. They are not range-checked here; the readers below do that.
void LivePlayerCtr::setIndexes(int groupIndex, int channelIndex, int sourceIndex)
{
    if (groupIndex == m_groupIndex && channelIndex == m_channelIndex && sourceIndex == m_sourceIndex)
        return;
    m_groupIndex = groupIndex;
    m_channelIndex = channelIndex;
    m_sourceIndex = sourceIndex;
    Q_EMIT indexesChanged();
}

void LivePlayerCtr::toastKey(const QString &key)
{
    toastText(translate(key));
}

void LivePlayerCtr::toastText(const QString &text)
{
    if (m_deps.toast)
        m_deps.toast->showToast(text);
}

// Seconds since the epoch, the unit of the programmes' start and stop. A clock passed in the
// dependencies replaces the system's.
qint64 LivePlayerCtr::nowSeconds() const
{
    return m_deps.nowSeconds ? m_deps.nowSeconds() : QDateTime::currentSecsSinceEpoch();
}

// Replaces the list and starts its chosen channel at the first source. A list without groups
// leaves none, and playSource then finds no address.
QCoro::Task<> LivePlayerCtr::setLiveList(int groupIndex, int channelIndex, LiveListBean list)
{
    const QPointer<LivePlayerCtr> self(this);
    m_groups.clear();
    if (list.groups)
        m_groups.append(*list.groups);
    Q_EMIT groupsChanged();
    // The index values have not moved, but the same numbers now select from other groups, so what
    // is derived from them has to be read again.
    Q_EMIT indexesChanged();
    // Awaited before playing, because playSource takes the user agent from m_library.
    auto loading = loadLibrary(list.libraryId);
    co_await std::move(loading);
    if (!self || m_closed)
        co_return;
    // The optionals are spelled out to pick the coroutine overload; plain ints would match the
    // void one, which cannot be awaited.
    auto playing = playSource(0, std::optional<int>(groupIndex), std::optional<int>(channelIndex));
    co_await std::move(playing);
}

// Reads the library that belongs to the list. A failed read or a missing library is only logged:
// the page still goes to its main state and libraryLoaded is still emitted, as it is without a
// database.
QCoro::Task<> LivePlayerCtr::loadLibrary(qint64 libraryId)
{
    const QPointer<LivePlayerCtr> self(this);
    if (m_deps.database) {
        LibraryRepository repository(*m_deps.database, m_deps.settings);
        auto reading = repository.getLibraryById(libraryId);
        const auto result = co_await std::move(reading);
        if (!self)
            co_return;
        if (!result.ok())
            AppLogger::error(u"查询媒体库失败 "_s + result.error());
        else if (!result.value())
            // A list file whose library was deleted: it plays with the default user agent.
            AppLogger::error(u"直播媒体库不存在 "_s + QString::number(libraryId));
        else
            m_library = *result.value();
    }
    setPageState(PageStateBean::main());
    Q_EMIT libraryLoaded();
}

// The base of channelName, channelCover, channelUrls and liveInfo. Answers nothing when an index
// is out of range or the group has no channel list, so those callers need no checks of their own.
std::optional<LiveChannelBean> LivePlayerCtr::currentChannel() const
{
    if (m_groupIndex < 0 || m_groupIndex >= m_groups.size())
        return std::nullopt;
    const LiveGroupBean &group = m_groups.at(m_groupIndex);
    if (!group.channels || m_channelIndex < 0 || m_channelIndex >= group.channels->size())
        return std::nullopt;
    return group.channels->at(m_channelIndex);
}

QString LivePlayerCtr::groupName() const
{
    return m_groupIndex >= 0 && m_groupIndex < m_groups.size() ? m_groups.at(m_groupIndex).groupName : QString();
}

QString LivePlayerCtr::channelName() const
{
    const auto channel = currentChannel();
    return channel ? channel->name : QString();
}

QString LivePlayerCtr::channelCover() const
{
    const auto channel = currentChannel();
    return channel ? channel->coverText() : QString();
}

QStringList LivePlayerCtr::channelUrls() const
{
    const auto channel = currentChannel();
    return channel ? channel->urls : QStringList();
}

// Empty when no channel is selected or the source index is outside its urls. playSource takes an
// empty address as nothing to play.
QString LivePlayerCtr::currentUrl() const
{
    const QStringList urls = channelUrls();
    return m_sourceIndex >= 0 && m_sourceIndex < urls.size() ? urls.at(m_sourceIndex) : QString();
}

QString LivePlayerCtr::title() const
{
    if (m_groups.isEmpty())
        return {};
    return groupName() + u" - "_s + channelName();
}

QVariantList LivePlayerCtr::groupList() const
{
    QVariantList out;
    for (qsizetype g = 0; g < m_groups.size(); ++g)
        out.append(QVariantMap{{u"groupName"_s, m_groups.at(g).groupName},
                               {u"channels"_s, channelsOf(static_cast<int>(g))}});
    return out;
}

// An unknown group and a group without a channel list both give an empty list.
QVariantList LivePlayerCtr::channelsOf(int groupIndex) const
{
    QVariantList out;
    if (groupIndex < 0 || groupIndex >= m_groups.size() || !m_groups.at(groupIndex).channels)
        return out;
    for (const LiveChannelBean &channel : *m_groups.at(groupIndex).channels)
        out.append(liveChannelMap(channel));
    return out;
}

QStringList LivePlayerCtr::urlsOf(int groupIndex, int channelIndex) const
{
    if (groupIndex < 0 || groupIndex >= m_groups.size() || !m_groups.at(groupIndex).channels)
        return {};
    const QList<LiveChannelBean> &channels = *m_groups.at(groupIndex).channels;
    return channelIndex >= 0 && channelIndex < channels.size() ? channels.at(channelIndex).urls : QStringList();
}

// An invalid QVariant means that no guide matched; a matched guide without programmes still gives
// a map, with an empty list in it.
QVariant LivePlayerCtr::currentEpgValue() const
{
    if (!m_currentEpg)
        return {};
    QVariantList programmes;
    for (const EpgProgrammeBean &p : m_currentEpg->programmes)
        programmes.append(liveProgrammeMap(p));
    return QVariantMap{{u"id"_s, m_currentEpg->id},
                       {u"displayName"_s, m_currentEpg->displayName},
                       {u"programmes"_s, programmes}};
}

QVariant LivePlayerCtr::currentProgrammeValue() const
{
    return m_currentProgramme ? QVariant(liveProgrammeMap(*m_currentProgramme)) : QVariant();
}

QString LivePlayerCtr::resolutionText() const
{
    return PlayerBarTexts::resolutionText(getVideoTracks());
}

QObject *LivePlayerCtr::videoCacheObject() const
{
    return m_deps.videoCache;
}

// False without settings, whereas hardware decoding in createPlayer then defaults to true.
bool LivePlayerCtr::autoFullScreen() const
{
    return m_deps.settings && m_deps.settings->getAutoFullScreen();
}

bool LivePlayerCtr::tvMode() const
{
    return m_deps.settings && m_deps.settings->isTvMode();
}

// Starts the coroutine overload without waiting for it. A negative group or channel keeps the
// current one: (1, -1, -1) plays the second source of the channel already selected.
void LivePlayerCtr::playSource(int sourceIndex, int groupIndex, int channelIndex)
{
    const QPointer<LivePlayerCtr> self(this);
    const std::optional<int> group = groupIndex >= 0 ? std::optional<int>(groupIndex) : std::nullopt;
    const std::optional<int> channel = channelIndex >= 0 ? std::optional<int>(channelIndex) : std::nullopt;
    runInBackground([self, sourceIndex, group, channel]() -> QCoro::Task<> {
        if (!self)
            co_return;
        auto playing = self->playSource(sourceIndex, group, channel);
        co_await std::move(playing);
    });
}

// Every start of playback ends up here. The request takes a new generation at once, so an earlier
// one still waiting gives way even if this one finds no address.
QCoro::Task<> LivePlayerCtr::playSource(int sourceIndex, std::optional<int> groupIndex, std::optional<int> channelIndex)
{
    const QPointer<LivePlayerCtr> self(this);
    if (m_closed)
        co_return;
    const quint64 generation = ++m_playGeneration;
    // The order matters: self is tested first because the other two conditions read members. Must
    // be called after each wait, before anything else of the controller is touched.
    const auto superseded = [this, self, generation] { return !self || m_closed || generation != m_playGeneration; };
    // Other audio is paused first, one owner at a time. A superseded request returns before the
    // loop moves on, since the list of owners may have gone with the controller.
    for (AudioPlayerOwner *owner : m_deps.audioOwners) {
        auto pausing = owner->pauseIfOwner();
        co_await std::move(pausing);
        if (superseded())
            co_return;
    }
    // Set only after the waits, so a superseded request never moves the selection. currentUrl
    // below reads these indexes.
    setIndexes(groupIndex.value_or(m_groupIndex), channelIndex.value_or(m_channelIndex), sourceIndex);
    const QString address = currentUrl();
    if (address.isEmpty()) {
        toastKey(u"no_play_link"_s);
        co_return;
    }
    // Cleared before opening, so a reason shown later comes from this attempt and not from the
    // previous address.
    m_lastErrorText.clear();
    m_failureReason.clear();
    setPageState(PageStateBean::loading(translate(u"loading_video"_s)));
    // The library's own user agent comes first, then the one of the user agent service, then the
    // built-in default.
    const QString userAgent = m_library                         ? getLibraryUserAgent(*m_library, m_deps.driverServices)
                              : m_deps.driverServices.userAgent ? m_deps.driverServices.userAgent->agent()
                                                                : UserAgentService::defaultAgent();
    KHeaders headers;
    // The referer is the bare host of the address, without scheme, port or path.
    headers.insert(u"referer"_s, QUrl(address).host());
    headers.insert(u"User-Agent"_s, userAgent);
    AppLogger::debug(u"直播播放地址:"_s + Redact::url(address) + u"  headMap:"_s + liveHeaderText(headers));
    QVariantMap shown;
    for (auto it = headers.cbegin(); it != headers.cend(); ++it)
        shown.insert(it.key(), it.value());
    // Carries the address and headers unmasked, unlike the log line above, so a receiver that logs
    // them has to mask them. It goes out even when there is no player.
    Q_EMIT sourceOpening(address, shown);
    if (!m_player)
        co_return;
    auto opening = m_player->open(headers, true, address, std::nullopt);
    const bool opened = co_await std::move(opening);
    // A newer channel or source owns the page now: this answer is about an address that no
    // longer plays.
    if (superseded())
        co_return;
    // onPlayerError may have failed this generation while the open was pending; the comparison
    // keeps the channel from being failed a second time.
    if (!opened && m_failureHandledFor != generation) {
        // The engine did not start on this address and no failure of it has been answered yet.
        failChannel(shownReason(m_lastErrorText));
        toastKey(u"play_fail"_s);
    }
    Q_EMIT sourceOpened(generation, opened);
    // Runs whether or not the open succeeded: the guide depends on the channel, not on the
    // picture.
    loadEpg();
}

// Steps through the channels, then into the next group, and from the last group back to the very
// first channel. With 3 channels, index 1 goes to 2; index 2 fails 2 < 2 and goes to channel 0 of
// the next group. A group index out of range counts as group 0.
void LivePlayerCtr::playNextChannel()
{
    if (m_groups.isEmpty())
        return;
    const int group = m_groupIndex >= 0 && m_groupIndex < m_groups.size() ? m_groupIndex : 0;
    const auto &channels = m_groups.at(group).channels;
    const int count = channels ? static_cast<int>(channels->size()) : 0;
    if (m_channelIndex < count - 1)
        playSource(0, group, m_channelIndex + 1);
    else if (group < m_groups.size() - 1)
        playSource(0, group + 1, 0);
    else
        playSource(0, 0, 0);
}

// The reverse walk: before the first channel comes the last channel of the previous group. With 3
// groups, group 0 wraps to group 2 and group 2 goes to group 1.
void LivePlayerCtr::playPreviousChannel()
{
    if (m_groups.isEmpty())
        return;
    if (m_channelIndex >= 1) {
        playSource(0, m_groupIndex, m_channelIndex - 1);
        return;
    }
    const int target = m_groupIndex <= 0 || m_groupIndex > m_groups.size() ? static_cast<int>(m_groups.size()) - 1
                                                                           : m_groupIndex - 1;
    const auto &channels = m_groups.at(target).channels;
    const int count = channels ? static_cast<int>(channels->size()) : 0;
    // A group without channels leaves nothing to play: the empty address toasts it.
    playSource(0, target, std::max(count - 1, 0));
}

void LivePlayerCtr::stopProgrammeTimer()
{
    if (m_programmeTimer)
        m_programmeTimer->stop();
}

// Puts the page in its error state and then stops the player. Recording the generation first tells
// a pending open in playSource that its failure has been answered.
void LivePlayerCtr::failChannel(const QString &reason)
{
    m_failureHandledFor = m_playGeneration;
    m_failureReason = reason;
    setPageState(PageStateBean::error(translate(u"play_fail"_s)));
    if (!m_player)
        return;
    // mpv keeps drawing the last picture it had (another channel's) until it is stopped. Not
    // from inside the engine's own report of the failure: on the next turn, unless a newer
    // channel or source has been asked for meanwhile.
    const quint64 generation = m_playGeneration;
    // The timer drops the call if the controller is destroyed first, so a plain this is enough.
    // The conditions are tested again because the page may have closed or moved on by the next
    // turn.
    QTimer::singleShot(0, this, [this, generation] {
        if (m_closed || generation != m_playGeneration || !playFailed() || !m_player)
            return;
        const QPointer<KPlayer> player = m_player.get();
        runInBackground([player]() -> QCoro::Task<> {
            if (!player)
                co_return;
            auto stopping = player->stop();
            co_await std::move(stopping);
        });
    });
}

// Makes an engine's error fit for the page: masked, trimmed and cut before the bracketed address.
// Only scheme, host and port are searched for, because the masked rest no longer equals the real
// address. Text without that bracket stays whole.
QString LivePlayerCtr::shownReason(const QString &text) const
{
    QString shown = Redact::text(text).trimmed();
    const QString address = currentUrl();
    if (address.isEmpty())
        return shown;
    // The engine names the address it failed on at the end, in brackets and masked (the mask may
    // take the closing bracket with it); the page names the channel instead.
    const QString origin = QUrl(address)
                               .adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery
                                         | QUrl::RemoveFragment)
                               .toString();
    const qsizetype at = origin.isEmpty() ? -1 : shown.lastIndexOf(u" ("_s + origin);
    if (at >= 0)
        shown.truncate(at);
    return shown.trimmed();
}

// Looks again with every guide that arrives until one has the channel; a guide already matched is
// kept. The list is tested for emptiness because a reload signals with no guides, and a lookup
// then would start another load.
void LivePlayerCtr::onGuidesChanged()
{
    // A guide that arrived after the channel was looked up (the load the first lookup started):
    // the channel that plays looks again.
    if (m_closed || !m_epgLookedUp || m_currentEpg || !m_deps.epg || m_deps.epg->guides().isEmpty())
        return;
    loadEpg();
}

// Looks up the playing channel's guide by its exact name and starts following its programmes. The
// timer stops first, so a channel without a guide does not leave the previous channel's timer
// running.
void LivePlayerCtr::loadEpg()
{
    stopProgrammeTimer();
    // Set even when nothing is found: it is what lets onGuidesChanged try again later.
    m_epgLookedUp = true;
    const QString name = channelName();
    m_currentEpg = m_deps.epg ? m_deps.epg->findChannel(name) : std::nullopt;
    // Must be reset before updateCurrentProgramme runs, which would otherwise keep the previous
    // channel's programme for as long as its stop time has not passed.
    m_currentProgramme = std::nullopt;
    Q_EMIT currentEpgChanged();
    Q_EMIT currentProgrammeChanged();
    AppLogger::debug(u"节目单数量 "_s + (m_currentEpg ? QString::number(m_currentEpg->programmes.size()) : u"null"_s));
    if (!m_currentEpg || m_currentEpg->programmes.isEmpty())
        return;
    // Created and connected once, then restarted for later channels; a second connection would run
    // the check twice per tick.
    if (!m_programmeTimer) {
        m_programmeTimer = new QTimer(this);
        connect(m_programmeTimer, &QTimer::timeout, this, &LivePlayerCtr::updateCurrentProgramme);
    }
    m_programmeTimer->start(m_deps.programmeIntervalMs.value_or(kLiveProgrammeIntervalMs));
    // The programme on air shows with the guide, not one period later.
    updateCurrentProgramme();
}

// Finds the programme on air. The scan is skipped until the shown one is over: with a stop of 1600
// it stays at 1600 and the list is searched from 1601 on. If no programme matches, the last one
// stays.
void LivePlayerCtr::updateCurrentProgramme()
{
    // Runs as a timer slot, and Qt does not support exceptions leaving a slot, so they end here in
    // the log.
    try {
        const qint64 now = nowSeconds();
        if (m_currentProgramme && m_currentProgramme->stop >= now)
            return;
        if (!m_currentEpg)
            return;
        for (const EpgProgrammeBean &programme : m_currentEpg->programmes) {
            if (isCurrentProgramme(programme, now)) {
                if (m_currentProgramme != programme) {
                    m_currentProgramme = programme;
                    Q_EMIT currentProgrammeChanged();
                }
                return;
            }
        }
    } catch (const std::exception &e) {
        AppLogger::error(u"节目单查询失败: "_s + QString::fromUtf8(e.what()));
    }
}

// A successful open leaves the page loading; a duration other than zero is what brings it to its
// main state.
void LivePlayerCtr::onPlayerDuration(KDuration duration)
{
    if (duration != 0ms)
        setPageState(PageStateBean::main());
}

// Decides whether a report concerns the address now selected, then tries the channel's next source
// or fails the channel. An empty text is only logged.
void LivePlayerCtr::onPlayerError(const QString &text)
{
    AppLogger::error(Redact::text(text));
    if (text.isEmpty())
        return;
    // Kept before the filters below, so that playSource has a reason to show when the open fails,
    // even if the text does not name the address.
    m_lastErrorText = text;
    const QString address = currentUrl();
    // Engines name a failed address with its secrets masked.
    const bool namesCurrent = !address.isEmpty() && (text.contains(address) || text.contains(Redact::url(address)));
    // MPV reports count only when they name the current address. The EXO, AV and MDK kinds show
    // every report, but go on to the failure handling below only when it is named. Other kinds
    // stop here.
    if (m_playerKind == u"MPV"_s) {
        if (!namesCurrent)
            return;
        toastKey(u"play_fail"_s);
    } else if (m_playerKind == u"EXO"_s || m_playerKind == u"AV"_s || m_playerKind == u"MDK"_s) {
        toastText(Redact::text(text));
    } else {
        return;
    }
    // A late report about an address already left must not move the new one to another source.
    if (!namesCurrent)
        return;
    m_failureHandledFor = m_playGeneration;
    const int urlCount = static_cast<int>(channelUrls().size());
    // With 3 urls, index 0 passes 0 < 2, announces 1 and plays index 1; index 2 fails 2 < 2, so
    // the channel fails. Sources are tried forwards only, never from the start again.
    if (m_sourceIndex < urlCount - 1) {
        toastText(formatPlaceholders(translate(u"switch_source"_s), {{u"n"_s, m_sourceIndex + 1}}));
        playSource(m_sourceIndex + 1, m_groupIndex, m_channelIndex);
    } else {
        toastKey(u"play_fail"_s);
        failChannel(shownReason(text));
    }
}

std::optional<QList<KVideoTrack>> LivePlayerCtr::getVideoTracks() const
{
    return m_player ? m_player->getVideoTracks() : std::nullopt;
}

std::optional<QList<KAudioTrack>> LivePlayerCtr::getAudioTracks() const
{
    return m_player ? m_player->getAudioTracks() : std::nullopt;
}

// Without a channel the name is the literal text "null", and hasChannel tells the two apart. Both
// sections are present even without a player, built from absent tracks.
QVariantMap LivePlayerCtr::liveInfo() const
{
    const std::optional<LiveChannelBean> channel = currentChannel();
    return {{u"hasChannel"_s, channel.has_value()},
            {u"cover"_s, channel ? channel->coverText() : QString()},
            {u"name"_s, channel ? channel->name : u"null"_s},
            {u"sections"_s,
             QVariantList{PlayerBarTexts::infoSection(u"video_info"_s, u"no_video_info"_s, getVideoTracks(),
                                                      PlayerBarTexts::videoTrackLines),
                          PlayerBarTexts::infoSection(u"audio_info"_s, u"no_audio_info"_s, getAudioTracks(),
                                                      PlayerBarTexts::liveAudioTrackLines)}}};
}

void LivePlayerCtr::togglePlay()
{
    if (!m_player)
        return;
    // Guarded, because the task may find the player already gone.
    const QPointer<KPlayer> player = m_player.get();
    runInBackground([player]() -> QCoro::Task<> {
        if (!player)
            co_return;
        auto toggling = player->togglePlay();
        co_await std::move(toggling);
    });
}

void LivePlayerCtr::setVolume(double volume)
{
    if (m_player)
        m_player->setVolume(volume);
}

// Ends the page once; a second call does nothing. The stopping goes on in the background after
// this returns.
void LivePlayerCtr::onClose()
{
    if (m_closed)
        return;
    // Both are set before anything is stopped, so player callbacks are ignored and a playSource
    // still waiting gives up when it resumes.
    m_closed = true;
    ++m_playGeneration;
    // The player and the cache service outlive the controller until they have stopped.
    std::shared_ptr<KPlayer> player(m_player.release());
    // The task now shares ownership of the player, so its signals have to be cut from a controller
    // that may soon be gone.
    if (player)
        disconnect(player.get(), nullptr, this, nullptr);
    QPointer<VideoCacheService> cache(m_deps.videoCache);
    // The order is fixed: the player stops, then the cache's streams stop, and the player is
    // disposed of last. The cache is only watched, not owned, so it may have gone by its turn.
    runInBackground([player, cache]() -> QCoro::Task<> {
        if (player) {
            auto stopping = player->stop();
            co_await std::move(stopping);
        }
        if (cache) {
            auto stoppingStreams = cache->stopStreams();
            co_await std::move(stoppingStreams);
        }
        if (player)
            player->dispose();
    });
    stopProgrammeTimer();
}
