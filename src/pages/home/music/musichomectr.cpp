/*
 * Loads the music tab in two rounds and plays or opens what it lists. startContent() asks for the
 * library's music views, then loadSections() sends the summary and row requests together, with the
 * first view's id as their filter where they take one. Their answers meet in answered(), which
 * counts m_pending down and closes the round. m_generation identifies the round: a reset or a new
 * round raises it, and answers carrying an older number are ignored.
 */
#include "pages/home/music/musichomectr.h"

#include "core/log/applogger.h"
#include "core/settings/settingservice.h"
#include "library/facade/libraryfacade.h"
#include "library/records/librarytype.h"
#include "music/browse/musicopeners.h"
#include "music/musicplayerservice.h"

#include <QCoroTask>

using namespace Qt::StringLiterals;

namespace {

constexpr int kPageSize = 50;
// The summary and the seven rows.
constexpr int kLoaders = 8;

} // namespace

QList<int> MusicHomeCtr::tabTypes() const
{
    return {LibraryType::Jellyfin, LibraryType::Emby, LibraryType::Subsonic, LibraryType::Navidrom};
}

void MusicHomeCtr::switchLibrary(qint64 id)
{
    AppLogger::info(u"切换音乐资源库 "_s + QString::number(id));
    setState(PageStateBean::loading());
    selectLibrary(id);
}

int MusicHomeCtr::savedChoice() const
{
    return m_deps.settings ? m_deps.settings->getLibraryMusicChoose() : 0;
}

void MusicHomeCtr::saveChoice(int id)
{
    if (m_deps.settings)
        m_deps.settings->saveLibraryMusicChoose(id);
}

void MusicHomeCtr::resetContent()
{
    // Whatever the earlier library still answers is dropped.
    ++m_generation;
    // The generation is raised before this return because a library without a view id can have row
    // requests under way as well.
    if (m_viewId.isEmpty())
        return;
    m_viewId.clear();
    Q_EMIT currentMusicViewIdChanged();
}

void MusicHomeCtr::startContent(const LibraryBean &library, quint64 ticket)
{
    if (!m_deps.drivers) {
        onMusicViews(DriverResult<QList<CategoryBean>>::fail());
        return;
    }
    QCoro::connect(MusicFacade(*m_deps.drivers, library).getMusicLibraries(), this,
                   [this, ticket](const DriverResult<QList<CategoryBean>> &result) {
                       if (!isCurrent(ticket))
                           return;
                       onMusicViews(result);
                   });
}

QString MusicHomeCtr::failureText(FailureCause cause, int code, const std::optional<QString> &message) const
{
    return userFailureText(cause, code, message, FailureStage::Browse, failureHost(currentLibrary().urlText()));
}

void MusicHomeCtr::onMusicViews(const DriverResult<QList<CategoryBean>> &result)
{
    // Only the first view is used. On a failed or empty answer m_viewId keeps the empty value that
    // resetContent() gave it.
    if (result.success && result.data && !result.data->isEmpty()) {
        m_viewId = result.data->constFirst().id;
        Q_EMIT currentMusicViewIdChanged();
    }
    const int type = currentLibrary().typeCode();
    // Emby and Jellyfin stop here without a view id. The other types go on: a Subsonic library
    // whose views query failed still loads its sections, with an empty view.
    if ((type == LibraryType::Emby || type == LibraryType::Jellyfin) && m_viewId.isEmpty()) {
        // A server that could not be asked is told apart from one without music.
        if (!result.success && result.cause != FailureCause::Unknown)
            setState(PageStateBean(KStatusType::ERROR, failureText(result.cause, result.code, result.message)));
        else
            setState(PageStateBean::empty());
    } else {
        loadSections();
    }
    Q_EMIT contentLoaded();
}

void MusicHomeCtr::loadSections()
{
    // Taken before the rows are cleared, so an answer from the previous round cannot add its
    // records to the fresh ones.
    const quint64 generation = ++m_generation;
    setState(PageStateBean::loading());
    m_summary = ServerInfoBean();
    Q_EMIT serverSummaryChanged();
    m_playlists.clear();
    m_recent.clear();
    m_shuffle.clear();
    m_latest.clear();
    m_albums.clear();
    m_artists.clear();
    m_songs.clear();
    // Must equal the number of load calls below. If it were 9, eight answers would leave it at 1
    // and sectionsLoaded would never come; if it were 7, the signal would come with one request
    // still open and again after the last.
    m_pending = kLoaders;
    m_anyUsed = false;
    m_failure.reset();
    const LibraryBean library = currentLibrary();
    if (!library.id) {
        m_pending = 0;
        setState(PageStateBean::empty());
        return;
    }
    if (!m_deps.drivers) {
        m_pending = 0;
        setState(PageStateBean::main());
        Q_EMIT sectionsLoaded();
        return;
    }
    MusicFacade facade(*m_deps.drivers, library);
    // Holds a value even when m_viewId is empty, so the facade receives an empty text, not an
    // absent one.
    const std::optional<QString> view = m_viewId;
    loadSummary(facade.getServerSummary(), generation);
    loadRows(facade.getMusicListByDate(view, 1, kPageSize), m_latest, generation);
    loadRows(facade.getRandomPlayList(), m_shuffle, generation);
    loadRows(facade.getRecentlyPlayed(view, 1, kPageSize), m_recent, generation);
    loadRows(facade.getRandomAlbums(view, 1, kPageSize), m_albums, generation);
    loadRows(facade.getRandomArtists(view, 1, kPageSize), m_artists, generation);
    loadRows(facade.getMusicList(QString(), 1, kPageSize, u"SortName"_s, u"Ascending"_s, view), m_songs, generation);
    loadRows(facade.getPlaylists(1, kPageSize), m_playlists, generation);
}

template<typename Record, typename Model>
void MusicHomeCtr::loadRows(QCoro::Task<DriverResult<QList<Record>>> request, Model &rows, quint64 generation)
{
    // The rows are captured by reference, so the model passed in must be a member that lives as
    // long as this object, never a local.
    QCoro::connect(std::move(request), this, [this, &rows, generation](const DriverResult<QList<Record>> &result) {
        if (generation != m_generation)
            return;
        // A row counts as used on success without data, and also when a failed result still
        // carries data, which is then shown.
        const bool used = result.success || result.data.has_value();
        if (used && result.data)
            rows.append(*result.data);
        // The first row to answer, even with a failure, ends LOADING, so the tab appears while
        // other rows are pending. This has to precede answered(), which may set ERROR on the last
        // answer and would otherwise be overwritten.
        setState(PageStateBean::main());
        answered(generation, result, used);
    });
}

void MusicHomeCtr::loadSummary(QCoro::Task<DriverResult<ServerInfoBean>> request, quint64 generation)
{
    QCoro::connect(std::move(request), this, [this, generation](const DriverResult<ServerInfoBean> &result) {
        if (generation != m_generation)
            return;
        // Stricter than for rows: success and data are both required. The summary does not set
        // MAIN either, so the tab stays LOADING until a row answers.
        const bool used = result.success && result.data.has_value();
        if (used) {
            m_summary = *result.data;
            Q_EMIT serverSummaryChanged();
        }
        answered(generation, result, used);
    });
}

// Books one answer of the round and, on the last, decides the final state. One used answer is
// enough to keep the tab: if seven requests fail and one row succeeds with an empty list,
// m_anyUsed is true and no ERROR is set.
template<typename T>
void MusicHomeCtr::answered(quint64 generation, const DriverResult<T> &result, bool used)
{
    m_anyUsed = m_anyUsed || used;
    // Keeps the first failure with a known cause; later ones do not replace it. If all causes are
    // Unknown, m_failure stays unset and the tab remains MAIN with empty rows.
    if (!result.success && !m_failure && result.cause != FailureCause::Unknown)
        m_failure = failureText(result.cause, result.code, result.message);
    if (--m_pending > 0 || generation != m_generation)
        return;
    // Nothing came back and the server could not be asked: say why instead of an empty tab.
    if (!m_anyUsed && m_failure)
        setState(PageStateBean(KStatusType::ERROR, *m_failure));
    Q_EMIT sectionsLoaded();
}

// Covers only the sections made of songs. Any other number gives null, which playSection() and
// playSong() take as nothing to play.
SongListModel *MusicHomeCtr::songSection(int section)
{
    switch (section) {
    case ShufflePlay:
        return &m_shuffle;
    case RecentPlay:
        return &m_recent;
    case LatestMusic:
        return &m_latest;
    case Songs:
        return &m_songs;
    default:
        return nullptr;
    }
}

void MusicHomeCtr::playSection(int section)
{
    SongListModel *rows = songSection(section);
    if (rows && rows->count() > 0 && m_deps.music)
        m_deps.music->playMusicList(0, rows->records());
}

void MusicHomeCtr::playSong(int section, int index)
{
    SongListModel *rows = songSection(section);
    // The index comes from the caller and is checked before at(). Only this one song is handed
    // over, whereas playSection() passes the whole row.
    if (rows && index >= 0 && index < rows->count() && m_deps.music)
        m_deps.music->playMusic(rows->at(index));
}

namespace {

// Copies navigate into the closure, so the result does not depend on deps staying alive. The
// closure answers false when there is no navigate function, so callers here need not test for it.
MusicRoutes routesOf(const HomeTabDeps &deps)
{
    // The tab is on top of the home page, never on top of a music page.
    return MusicRoutes{[] { return QString(); },
                       [navigate = deps.navigate](const QString &route, const QVariantMap &args) {
                           if (!navigate)
                               return false;
                           navigate(route, args);
                           return true;
                       }};
}

} // namespace

void MusicHomeCtr::openArtist(int index)
{
    // An artist without an id is opened with the text "null" as its id. The library id comes from
    // the row itself, not from the current library.
    if (index >= 0 && index < m_artists.count())
        openArtistDetail(routesOf(m_deps), m_artists.at(index).id.value_or(u"null"_s), m_artists.at(index).libraryId);
}

void MusicHomeCtr::openAlbum(int index)
{
    if (index >= 0 && index < m_albums.count())
        openAlbumDetail(routesOf(m_deps), m_albums.at(index).id.value_or(u"null"_s), m_albums.at(index).libraryId);
}

void MusicHomeCtr::openPlaylist(int index)
{
    // navigate is called directly here, not through routesOf(), so it has to be tested first;
    // calling an empty std::function throws.
    if (index < 0 || index >= m_playlists.count() || !m_deps.navigate)
        return;
    const PlaylistBean &p = m_playlists.at(index);
    m_deps.navigate(u"/playlist"_s, {{u"libraryId"_s, p.libraryId}, {u"playlistId"_s, p.idText()}});
}

void MusicHomeCtr::openMore(const QString &route)
{
    if (!m_deps.navigate)
        return;
    // Only these three list routes are accepted, as all receive the same two arguments;
    // "/playlist", which needs a playlistId, is ignored.
    if (route != u"/artist_list"_s && route != u"/album_list"_s && route != u"/music_list"_s)
        return;
    // classifyId is empty for a library that went on without a view.
    m_deps.navigate(route, {{u"libraryId"_s, currentLibrary().idValue()}, {u"classifyId"_s, m_viewId}});
}
