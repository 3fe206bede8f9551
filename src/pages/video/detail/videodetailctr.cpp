/*
 * Drives the detail page of one video: it holds the video and its library, starts playback and
 * follows the player's progress. setVideo takes either a ready facade or starts a library read,
 * and both routes end in setState, which also refreshes the properties that depend on the library.
 * Plays go through startPlay to the opener, while saved history rows come back through
 * onHistorySaved. Both paths update the current episode with setCurrent, and the watched positions
 * gathered in m_progress override the server's marks when sources is built.
 */
#include "pages/video/detail/videodetailctr.h"

#include "core/i18n/translate.h"
#include "library/driver/headermapvalues.h"
#include "library/play/playlinkresolver.h"
#include "library/progress/playprogressreporter.h"
#include "library/records/librarytype.h"
#include "library/store/libraryrepository.h"
#include "pages/video/videoopener.h"
#include "ui/shell/toastservice.h"

#include <QCoroTask>
#include <QPointer>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// A fact worth a chip: not empty and not the text a missing value leaves.
bool detailChipShown(const QString &text)
{
    return !text.isEmpty() && text != u"null"_s;
}

// An unset list gives an empty result, the same as a list without people.
QVariantList detailPeople(const std::optional<QList<PersonBean>> &people)
{
    QVariantList out;
    for (const PersonBean &p : people.value_or(QList<PersonBean>()))
        out << QVariantMap{{u"name"_s, p.nameText()}, {u"avatar"_s, p.avatarText()}};
    return out;
}

} // namespace

VideoDetailCtr::VideoDetailCtr(Deps deps, QObject *parent)
    : QObject(parent)
    , m_deps(deps)
{
    // The reporter is optional. Qt drops the connection when either object is destroyed.
    if (m_deps.reporter)
        connect(m_deps.reporter, &PlayProgressReporter::historySaved, this, &VideoDetailCtr::onHistorySaved);
}

VideoDetailCtr::~VideoDetailCtr() = default;

void VideoDetailCtr::setState(PageStateBean state)
{
    // Emits even when the state is equal, unlike a plain setter: libraryType, episodeCards and
    // imageHeaders share this signal and may have changed. Callers therefore store the library and
    // facade before calling it.
    m_state = std::move(state);
    Q_EMIT stateChanged();
}

void VideoDetailCtr::setVideo(VideoBean video, OpenedVideo opened)
{
    m_video = std::move(video);
    m_history = std::move(opened.history);
    // The keys belong to the previous video; entries such as "0/3" could otherwise match an
    // episode of the new one.
    m_progress.clear();
    // The row counts as progress only if it belongs to this very video. A row that fails this test
    // still stays in m_history and is handed to the opener.
    if (m_history && m_history->libraryId == m_video.libraryId && m_history->videoId == m_video.id
        && !m_history->videoId.isEmpty()) {
        // Where the row's episode lies now, without moving the start point the opening chose.
        VideoBean probe;
        probe.groups = m_video.groups;
        VideoOpener::applyHistory(probe, *m_history);
        // Indexes the history left unset count as 0, the first episode of the first group.
        const QString key = episodeKey(probe.groupIndex.value_or(0), probe.playIndex.value_or(0));
        if (!key.isEmpty())
            m_progress.insert(key, LocalProgress{m_history->position, m_history->duration.value_or(0)});
    }
    Q_EMIT videoChanged();
    Q_EMIT currentEpisodeChanged();
    if (opened.facade) {
        // Read before the facade is moved away on the next line.
        m_library = opened.facade->library();
        m_facade = std::move(opened.facade);
        setState(PageStateBean::main());
        return;
    }
    // Without a facade the page turns to main or error only when the library read ends.
    QCoro::connect(loadLibrary(), this, [] {});
}

void VideoDetailCtr::retry()
{
    setState(PageStateBean::loading());
    QCoro::connect(loadLibrary(), this, [] {});
}

QCoro::Task<> VideoDetailCtr::loadLibrary()
{
    // The page can be closed while the read is suspended. This guard lives in the coroutine frame
    // and turns null then, so no member may be touched after the await before it is checked.
    const QPointer<VideoDetailCtr> self(this);
    auto reading = LibraryRepository::readLibrary(m_deps.database, m_deps.settings, m_video.libraryId);
    const std::optional<LibraryBean> found = co_await std::move(reading);
    if (!self)
        co_return;
    if (!found || !m_deps.drivers) {
        setState(PageStateBean(KStatusType::ERROR, translate(u"query_library_fail"_s)));
        co_return;
    }
    // Library and facade are both in place before the state signal, since its listeners read them
    // at once.
    m_library = *found;
    m_facade = std::make_shared<VideoFacade>(*m_deps.drivers, *found);
    setState(PageStateBean::main());
}

bool VideoDetailCtr::episodeCards() const
{
    switch (libraryType()) {
    case LibraryType::Jellyfin:
    case LibraryType::Emby:
    case LibraryType::FeiNiuMovie:
    case LibraryType::TavolenPro:
        return true;
    default:
        return false;
    }
}

QVariantMap VideoDetailCtr::imageHeaders() const
{
    return m_facade ? headerMapToVariant(m_facade->getDriverHeaders()) : QVariantMap();
}

QVariantMap VideoDetailCtr::imageHeadersFor(const QString &address) const
{
    return m_facade ? headerMapToVariant(m_facade->getDriverHeadersFor(address)) : QVariantMap();
}

QVariantList VideoDetailCtr::factChips() const
{
    QVariantList out;
    // Chips appear in the order of these calls. A text that is empty or "null" is skipped, so no
    // blank chip takes up space; genres give one chip per name.
    const auto add = [&out](const QString &text, const QString &icon = QString()) {
        if (detailChipShown(text))
            out << QVariantMap{{u"text"_s, text}, {u"icon"_s, icon}};
    };
    add(m_video.year);
    add(m_video.area);
    add(m_video.language);
    add(m_video.rating, u"star"_s);
    add(m_video.criticRating, u"tomato"_s);
    for (const GenreBean &g : m_video.genres.value_or(QList<GenreBean>()))
        add(g.name);
    add(m_video.date);
    return out;
}

QVariantList VideoDetailCtr::sources() const
{
    QVariantList out;
    const QList<VideoGroupBean> groups = m_video.groups.value_or(QList<VideoGroupBean>());
    for (qsizetype gi = 0; gi < groups.size(); ++gi) {
        const VideoGroupBean &g = groups.at(gi);
        QVariantList episodes;
        for (qsizetype ei = 0; ei < g.episodes.size(); ++ei) {
            const VideoPlayBean &e = g.episodes.at(ei);
            // What was watched here is newer than what the server said when the page opened.
            bool watched = e.played;
            // A finished episode shows no partial bar, so its ratio is replaced by 0.
            double progress = e.played ? 0.0 : e.playedRatio;
            const auto local = m_progress.constFind(episodeKey(static_cast<int>(gi), static_cast<int>(ei)));
            // A local entry replaces both server values, in either direction: an episode the
            // server calls played becomes unwatched again if it was restarted here and stopped
            // early.
            if (local != m_progress.constEnd()) {
                watched = PlayLinkResolver::isWatchedToEnd(local->position, local->duration);
                // For example, 300 of 1200 seconds gives 0.25, provided that does not count as
                // watched to the end. An unknown duration is stored as 0 and gives 0.0, which
                // avoids a division by zero.
                progress = watched || local->duration <= 0
                               ? 0.0
                               : static_cast<double>(local->position) / static_cast<double>(local->duration);
            }
            // The clamp keeps a server ratio or a position beyond the duration from leaving the 0
            // to 1 range.
            episodes << QVariantMap{{u"id"_s, e.id},
                                    {u"name"_s, e.name},
                                    {u"cover"_s, e.cover},
                                    {u"overview"_s, e.overview},
                                    {u"premiereDate"_s, e.premiereDate},
                                    {u"watched"_s, watched},
                                    {u"progress"_s, std::clamp(progress, 0.0, 1.0)}};
        }
        out << QVariantMap{{u"name"_s, g.name}, {u"episodes"_s, episodes}};
    }
    return out;
}

// Gives the key under which progress is stored and looked up, so writers and sources must both use
// it. Episode 4 of group 1 without an id becomes "1/4"; entries with the same id share their
// progress. An index out of range gives an empty key, which the writers do not store.
QString VideoDetailCtr::episodeKey(int group, int episode) const
{
    const QList<VideoGroupBean> &groups = m_video.groups ? *m_video.groups : QList<VideoGroupBean>();
    if (group < 0 || group >= groups.size() || episode < 0 || episode >= groups.at(group).episodes.size())
        return QString();
    const QString &id = groups.at(group).episodes.at(episode).id;
    return id.isEmpty() ? QString::number(group) + u'/' + QString::number(episode) : id;
}

bool VideoDetailCtr::setCurrent(std::optional<int> groupIndex, std::optional<int> playIndex)
{
    // Unset and 0 mean the same episode here, so going from unset to 0 is no move and leaves the
    // stored values untouched.
    if (m_video.groupIndex.value_or(0) == groupIndex.value_or(0)
        && m_video.playIndex.value_or(0) == playIndex.value_or(0))
        return false;
    m_video.groupIndex = groupIndex;
    m_video.playIndex = playIndex;
    return true;
}

void VideoDetailCtr::onHistorySaved(const VideoHistoryRow &row)
{
    // The reporter also announces rows of other videos; the library is compared too, because the
    // same video id may occur in two libraries.
    if (row.videoId.isEmpty() || row.libraryId != m_video.libraryId || row.videoId != m_video.id)
        return;
    // The player plays this page's video with its episode list, so the row's indexes point into
    // it; the episode's name settles a list that changed meanwhile.
    VideoBean probe;
    // The probe carries only the episode groups, so the row is matched against this page's list
    // without changing m_video until setCurrent runs.
    probe.groups = m_video.groups;
    VideoOpener::applyHistory(probe, row);
    const bool moved = setCurrent(probe.groupIndex, probe.playIndex);
    // Taken after setCurrent, so the progress lands on the episode the row names, not on the one
    // shown before.
    const QString key = episodeKey(groupIndex(), playIndex());
    if (!key.isEmpty())
        m_progress.insert(key, LocalProgress{row.position, row.duration.value_or(0)});
    // Needed even when the episode did not move, since sources depends on this signal and the
    // progress may have changed.
    Q_EMIT videoChanged();
    if (moved)
        Q_EMIT currentEpisodeChanged();
}

QVariantList VideoDetailCtr::directors() const
{
    return detailPeople(m_video.directors);
}

QVariantList VideoDetailCtr::actors() const
{
    return detailPeople(m_video.actors);
}

void VideoDetailCtr::play()
{
    // Negative indexes mean that no episode was picked.
    startPlay(-1, -1);
}

void VideoDetailCtr::playEpisode(int sourceIndex, int episodeIndex)
{
    startPlay(sourceIndex, episodeIndex);
}

void VideoDetailCtr::startPlay(int sourceIndex, int episodeIndex)
{
    if (!m_deps.opener) {
        // Reported as a failed play, so whoever waits for playFinished is not left waiting.
        Q_EMIT playFinished(false);
        return;
    }
    VideoOpener::Options options;
    options.sourceIndex = sourceIndex;
    // A copy of the video with its current indexes; the page's own copy changes only after the
    // opener answers.
    options.item = m_video;
    options.forcePlay = true;
    options.episodeIndex = episodeIndex;
    // The facade is shared with the opener and may still be null if the library has not been read.
    // The history row is handed over once: exchange empties m_history, so a second play passes
    // none and an outdated position is not reused.
    options.opened = OpenedVideo{m_facade, std::exchange(m_history, std::nullopt)};
    QCoro::connect(m_deps.opener->openVideo(m_video.libraryId, m_video.id, std::move(options)), this,
                   [this](const std::optional<VideoBean> &opened) {
                       // The episode started becomes the page's current one.
                       if (opened) {
                           // The opener's answer tells which episode really started, which after
                           // play() can differ from the one shown. A failed opening leaves the
                           // current episode alone.
                           const bool moved = setCurrent(opened->groupIndex, opened->playIndex);
                           Q_EMIT videoChanged();
                           if (moved)
                               Q_EMIT currentEpisodeChanged();
                       }
                       Q_EMIT playFinished(opened.has_value());
                   });
}

void VideoDetailCtr::showDeveloping()
{
    if (m_deps.toast)
        m_deps.toast->showToast(translate(u"developing"_s));
}
