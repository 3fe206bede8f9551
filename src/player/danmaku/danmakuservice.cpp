/*
 * Finds works across the configured danmaku sources, loads the comments of a chosen episode and
 * files them by whole second. `searchEpisodes` and `loadComments` do the work on the shared
 * `m_results`; `autoMatch` chains them, while `search` and `chooseEpisode` start them for QML. The
 * service may be destroyed or its results replaced during a co_await, so code that goes on to use
 * members checks a QPointer first. The two list models hold their own rows, refreshed by
 * `publishResults` and `matchSnapshot`.
 */
#include "player/danmaku/danmakuservice.h"

#include "core/log/applogger.h"
#include "core/settings/settingservice.h"
#include "core/async/background.h"
#include "core/util/textformat.h"

#include <QPointer>

using namespace Qt::StringLiterals;

int DanmakuResultModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant DanmakuResultModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const DanmakuAnimeBean &a = m_rows.at(index.row());
    switch (role) {
    case AnimeTitleRole:
        return a.animeTitle;
    case SourceNameRole:
        return a.source.name;
    case TypeDescriptionRole:
        return a.typeDescription;
    case ImageUrlRole:
        return a.imageUrl;
    case StartDateRole:
        return a.startDate;
    case EpisodeCountRole:
        return a.episodeCount;
    case RatingRole:
        return a.rating;
    case HasEpisodesRole:
        return !a.episodes.isEmpty();
    default:
        return {};
    }
}

QHash<int, QByteArray> DanmakuResultModel::roleNames() const
{
    return {{AnimeTitleRole, "animeTitle"}, {SourceNameRole, "sourceName"},  {TypeDescriptionRole, "typeDescription"},
            {ImageUrlRole, "imageUrl"},     {StartDateRole, "startDate"},    {EpisodeCountRole, "episodeCount"},
            {RatingRole, "rating"},         {HasEpisodesRole, "hasEpisodes"}};
}

void DanmakuResultModel::reset(const QList<DanmakuAnimeBean> &results)
{
    beginResetModel();
    m_rows = results;
    endResetModel();
}

int DanmakuCommentModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant DanmakuCommentModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const DanmakuCommentBean &c = m_rows.at(index.row());
    // The cast drops the fraction: 75.9 is formatted as 75 seconds, matching the key `setComments`
    // files it under.
    if (role == TimeTextRole)
        return formatHms(static_cast<qint64>(c.time));
    if (role == TextRole)
        return c.text;
    return {};
}

QHash<int, QByteArray> DanmakuCommentModel::roleNames() const
{
    return {{TimeTextRole, "timeText"}, {TextRole, "text"}};
}

void DanmakuCommentModel::reset(const QList<DanmakuCommentBean> &comments)
{
    beginResetModel();
    m_rows = comments;
    endResetModel();
}

DanmakuService::DanmakuService(QObject *parent)
    : DanmakuService(Deps{}, parent)
{
}

DanmakuService::DanmakuService(Deps deps, QObject *parent)
    : QObject(parent)
    , m_deps(deps)
    , m_apiClient(deps.http, deps.parsers)
{
}

void DanmakuService::setState(PageStateBean state)
{
    m_state = std::move(state);
    Q_EMIT stateChanged();
}

void DanmakuService::publishResults()
{
    // The model comes first, so whoever reacts to `resultsChanged` already finds the new rows.
    m_resultModel.reset(m_results);
    Q_EMIT resultsChanged();
}

QCoro::Task<QList<DanmakuAnimeBean>> DanmakuService::searchEpisodes(QString keyword, bool clear)
{
    // Taken before the first suspension; it turns null when the service is destroyed while a
    // source is being asked.
    const QPointer<DanmakuService> self(this);
    setState(PageStateBean::loading());
    if (clear && !m_results.isEmpty()) {
        m_results.clear();
        publishResults();
    }
    // Results kept from an earlier search answer whatever the keyword is; a new title needs
    // `clear`.
    if (!m_results.isEmpty()) {
        setState(PageStateBean::main());
        // A copy: co_return moves from its operand.
        QList<DanmakuAnimeBean> shown = m_results;
        co_return shown;
    }
    const QList<DanMuApiBean> sources = m_deps.settings ? m_deps.settings->getDanMuApiList() : QList<DanMuApiBean>();
    // Sources are asked in turn and each answer is published at once, so the panel fills while
    // later sources are still pending. `sources` is a local list, so a settings change meanwhile
    // does not disturb the loop.
    for (const DanMuApiBean &source : sources) {
        auto asking = m_apiClient.searchAnime(source, keyword);
        QList<DanmakuAnimeBean> found = co_await std::move(asking);
        // From here on `this` may be gone; no member may be touched before this check.
        if (!self)
            co_return {};
        m_results.append(std::move(found));
        publishResults();
        setState(PageStateBean::main());
    }
    // With no sources the loop never runs, and this is what publishes and settles the state.
    publishResults();
    setState(m_results.isEmpty() ? PageStateBean::empty() : PageStateBean::main());
    QList<DanmakuAnimeBean> found = m_results;
    co_return found;
}

QCoro::Task<QList<DanmakuCommentBean>> DanmakuService::loadComments(int episodeIndex, int animeIndex)
{
    const QPointer<DanmakuService> self(this);
    if (animeIndex < 0 || animeIndex >= m_results.size() || episodeIndex < 0
        || episodeIndex >= m_results.at(animeIndex).episodes.size())
        co_return {};
    const DanmakuAnimeBean &anime = m_results.at(animeIndex);
    // Copied by value because `anime` and `episode` refer into `m_results`, which another search
    // or `clear` may change during the request. Neither reference may be used after the co_await;
    // the copies also identify the work when the answer arrives.
    const DanMuApiBean source = anime.source;
    const QString animeTitle = anime.animeTitle;
    const DanmakuEpisodeBean &episode = anime.episodes.at(episodeIndex);
    const QString episodeId = episode.episodeId;
    const QString episodeTitle = episode.episodeTitle;
    AppLogger::debug(u"开始获取弹幕 "_s + source.name + u" => "_s + animeTitle + u" "_s + episodeTitle);
    m_selectedAnime = animeIndex;
    m_selectedEpisode = episodeIndex;
    Q_EMIT selectionChanged();
    auto fetching = m_apiClient.getComments(source, episodeId);
    QList<DanmakuCommentBean> comments = co_await std::move(fetching);
    // The comments are local, so they can still be returned without the service.
    if (!self)
        co_return comments;
    // A late answer only lands on the work it was asked for: a new search or the page's close
    // may have replaced or emptied the results meanwhile.
    const bool stillThere = animeIndex < m_results.size() && m_results.at(animeIndex).source == source
                            && m_results.at(animeIndex).animeTitle == animeTitle
                            && episodeIndex < m_results.at(animeIndex).episodes.size()
                            && m_results.at(animeIndex).episodes.at(episodeIndex).episodeId == episodeId;
    if (stillThere) {
        setComments(comments);
        // Stored in the results as well, because `currentMatch` and `hasMatchComments` read them
        // from there and not from the map by second.
        m_results[animeIndex].episodes[episodeIndex].comments = comments;
        // The rows show nothing of the comments: the panel's list keeps its rows (and its focus).
        Q_EMIT resultsChanged();
    }
    AppLogger::debug(source.name + u" => "_s + animeTitle + u" "_s + episodeTitle + u" 获取到"_s
                     + QString::number(comments.size()) + u"条弹幕"_s);
    co_return comments;
}

QCoro::Task<> DanmakuService::autoMatch(int episodeIndex, QString keyword)
{
    // Guards the loop below, whose condition checks it again after each load.
    const QPointer<DanmakuService> self(this);
    auto searching = searchEpisodes(keyword, true);
    const QList<DanmakuAnimeBean> results = co_await std::move(searching);
    // `results` is a copy of `m_results` in the same order, so j serves as the work index for
    // `loadComments`, and references into it outlast the co_await.
    for (qsizetype j = 0; j < results.size() && self; ++j) {
        const DanmakuAnimeBean &anime = results.at(j);
        AppLogger::debug(anime.source.name + u" 自动查询弹幕:"_s + anime.animeTitle + u" => "_s + keyword);
        // An empty keyword is contained in every title, so it filters nothing out.
        if (!anime.animeTitle.contains(keyword, Qt::CaseSensitive))
            continue;
        if (anime.episodes.isEmpty() || episodeIndex < 0 || episodeIndex >= anime.episodes.size())
            continue;
        auto loading = loadComments(episodeIndex, int(j));
        const QList<DanmakuCommentBean> comments = co_await std::move(loading);
        // A work without comments for the episode passes the turn to the next one. `loadComments`
        // selects each work it tries, so if none has comments the selection stays on the last one
        // tried.
        if (!comments.isEmpty()) {
            AppLogger::debug(anime.source.name + u" 自动查询到"_s + QString::number(comments.size()) + u"条弹幕"_s);
            break;
        }
    }
}

void DanmakuService::setComments(const QList<DanmakuCommentBean> &comments)
{
    // Times 12.0 and 12.9 both go under key 12, and 13.2 under 13. The map is built aside and
    // replaces the old one whole, so an empty list leaves no comments from the previous episode.
    QHash<int, QList<DanmakuCommentBean>> bySecond;
    for (const DanmakuCommentBean &c : comments)
        bySecond[static_cast<int>(c.time)].append(c);
    m_commentsBySecond = std::move(bySecond);
}

DanmakuMatchBean DanmakuService::currentMatch() const
{
    DanmakuMatchBean match;
    // The selection outlives `clear` and new searches, so it may point past the results. It starts
    // at 0 and 0, so after a first search the first work and its first episode count as the match
    // before anything is chosen.
    if (m_selectedAnime < 0 || m_selectedAnime >= m_results.size())
        return match;
    match.anime = m_results.at(m_selectedAnime);
    if (m_selectedEpisode >= 0 && m_selectedEpisode < match.anime->episodes.size()) {
        match.episode = match.anime->episodes.at(m_selectedEpisode);
        // Present but empty until the episode has been loaded; callers must test for both.
        match.comments = match.episode->comments;
    }
    return match;
}

bool DanmakuService::hasMatchComments() const
{
    // Each bound is checked before the access that relies on it, so the order of the conditions
    // matters.
    return m_selectedAnime >= 0 && m_selectedAnime < m_results.size() && m_selectedEpisode >= 0
           && m_selectedEpisode < m_results.at(m_selectedAnime).episodes.size()
           && !m_results.at(m_selectedAnime).episodes.at(m_selectedEpisode).comments.isEmpty();
}

void DanmakuService::clear()
{
    // `m_matchComments` is not touched: the data panel's rows stay until the next `matchSnapshot`.
    m_results.clear();
    m_commentsBySecond.clear();
    publishResults();
}

void DanmakuService::search(const QString &keyword, bool clear)
{
    const QPointer<DanmakuService> self(this);
    // The keyword is captured by value, since the caller's string may be gone while the coroutine
    // is still suspended.
    runInBackground([self, keyword, clear]() -> QCoro::Task<> {
        if (!self)
            co_return;
        auto searching = self->searchEpisodes(keyword, clear);
        co_await std::move(searching);
    });
}

QStringList DanmakuService::episodeTitles(int animeIndex) const
{
    QStringList titles;
    // An index outside the results gives an empty list.
    if (animeIndex < 0 || animeIndex >= m_results.size())
        return titles;
    for (const DanmakuEpisodeBean &e : m_results.at(animeIndex).episodes)
        titles << e.episodeTitle;
    return titles;
}

void DanmakuService::chooseEpisode(int episodeIndex, int animeIndex)
{
    const QPointer<DanmakuService> self(this);
    runInBackground([self, episodeIndex, animeIndex]() -> QCoro::Task<> {
        if (!self)
            co_return;
        auto loading = self->loadComments(episodeIndex, animeIndex);
        const QList<DanmakuCommentBean> comments = co_await std::move(loading);
        // Sent after `loadComments` has stored its answer, so a handler can call `matchSnapshot`
        // right away. Indexes outside the results also end here, with count 0. The signal names
        // the work first, whereas the methods take the episode first.
        if (self)
            Q_EMIT self->episodeLoaded(animeIndex, episodeIndex, int(comments.size()));
    });
}

QVariantMap DanmakuService::matchSnapshot()
{
    // Not a pure getter: each call also refills `m_matchComments`, so the rows and the returned
    // map describe the same match.
    const DanmakuMatchBean match = currentMatch();
    const bool has = match.comments && !match.comments->isEmpty();
    m_matchComments.reset(has ? *match.comments : QList<DanmakuCommentBean>());
    QVariantMap out{{u"hasComments"_s, has}, {u"commentCount"_s, has ? int(match.comments->size()) : 0}};
    // Without a work or episode their keys are left out of the map; `hasComments` and
    // `commentCount` are there in either case.
    if (match.anime) {
        out.insert(u"animeTitle"_s, match.anime->animeTitle);
        out.insert(u"imageUrl"_s, match.anime->imageUrl);
        out.insert(u"sourceName"_s, match.anime->source.name);
        out.insert(u"typeDescription"_s, match.anime->typeDescription);
        out.insert(u"episodeCount"_s, match.anime->episodeCount);
    }
    if (match.episode)
        out.insert(u"episodeTitle"_s, match.episode->episodeTitle);
    return out;
}
