/*
 * Loads the album, artist and song lists of a music view page by page and opens or plays their
 * rows. Registration creates a controller, whose library lookup then leads to the first page. Each
 * load passes through beginPage, which picks the page and raises the loading flag, then
 * requestPage, whose answer goes to finishPage, where the flag drops and the rows are appended.
 * The page counter, the loading flag and the looked-up library are shared state in the base class;
 * the rows live in each subclass's model.
 */
#include "music/browse/musiclistctrs.h"

#include "core/i18n/translate.h"
#include "core/registry/serviceregistry.h"
#include "library/facade/libraryfacade.h"
#include "library/store/libraryrepository.h"

#include <QCoroTask>
#include <QJSEngine>

using namespace Qt::StringLiterals;

MusicListCtrBase::MusicListCtrBase(MusicPageDeps deps, qint64 libraryId, QString classifyId, int pageSize,
                                   QObject *parent)
    : QObject(parent)
    , m_deps(std::move(deps))
    , m_libraryId(libraryId)
    , m_classifyId(std::move(classifyId))
    , m_pageSize(pageSize)
{
}

void MusicListCtrBase::loadLibrary()
{
    // `this` is the context object, so an answer that arrives after the controller is destroyed is
    // dropped instead of running on a dead object.
    QCoro::connect(LibraryRepository::readLibrary(m_deps.database, m_deps.settings, m_libraryId), this,
                   [this](const std::optional<LibraryBean> &library) {
                       // Stored before beginPage runs, because beginPage answers none while no
                       // library is set.
                       m_library = library;
                       if (!m_library) {
                           setPageState(PageStateBean(KStatusType::ERROR, translate(u"query_library_fail"_s)));
                           Q_EMIT pageLoaded();
                           return;
                       }
                       if (const std::optional<int> page = beginPage(true))
                           requestPage(*m_library, *page);
                   });
}

// Only m_loadedPages decides the page: with 2 pages loaded it answers 3. If page 3 comes back
// empty or fails, the counter stays at 2 and the next load asks 3 again. noMore is not consulted
// here, so stopping at the end of the list is up to the caller.
std::optional<int> MusicListCtrBase::beginPage(bool refresh)
{
    // Tested before anything is reset, so a refresh dropped during a running request leaves the
    // rows and the counter as they were.
    if (m_isLoading || !m_library)
        return std::nullopt;
    // Rows and counter are reset together: later pages are appended, so old rows left in place
    // would show twice.
    if (refresh) {
        setPageState(PageStateBean::loading());
        clearRows();
        m_loadedPages = 0;
    }
    // From here the caller must issue the request, since only finishPage lowers the flag again;
    // without an answer every later load would be dropped.
    setLoading(true);
    return m_loadedPages + 1;
}

// Emits even when the state is unchanged, unlike the two setters below.
void MusicListCtrBase::setPageState(PageStateBean state)
{
    m_pageState = std::move(state);
    Q_EMIT pageStateChanged();
}

void MusicListCtrBase::setNoMore(bool noMore)
{
    if (m_noMore == noMore)
        return;
    m_noMore = noMore;
    Q_EMIT noMoreChanged();
}

void MusicListCtrBase::setLoading(bool loading)
{
    if (m_isLoading == loading)
        return;
    m_isLoading = loading;
    Q_EMIT isLoadingChanged();
}

// --- albums ------------------------------------------------------------------------------------

AlbumListCtr::AlbumListCtr(MusicPageDeps deps, qint64 libraryId, QString classifyId, QObject *parent)
    : MusicListCtrBase(std::move(deps), libraryId, std::move(classifyId), 30, parent)
{
}

void AlbumListCtr::loadAlbums(bool refresh)
{
    // Dereferencing library() is safe inside this branch, as beginPage answers a page only when a
    // library is set.
    if (const std::optional<int> page = beginPage(refresh))
        requestPage(*library(), *page);
}

void AlbumListCtr::requestPage(const LibraryBean &library, int page)
{
    MusicFacade facade(*m_deps.drivers, library);
    // `refresh` is derived from the page, not from the caller's argument: a plain load with
    // nothing loaded yet also asks page 1, so its failure shows the error view like that of a
    // refresh.
    QCoro::connect(facade.getAlbumList(page, pageSize(), classifyId()), this,
                   [this, page, refresh = page == 1](const DriverResult<QList<AlbumBean>> &r) {
                       finishPage(r, page, refresh, [this](const QList<AlbumBean> &more) { m_albums.append(more); });
                   });
}

void AlbumListCtr::openAlbum(int index)
{
    // The index comes from QML and may not match a row, for example after a refresh cleared the
    // list.
    if (index < 0 || index >= m_albums.count())
        return;
    const AlbumBean &a = m_albums.at(index);
    // A record without id is passed on as "null", which the opener refuses, so nothing opens.
    openAlbumDetail(m_deps.routes, a.id.value_or(u"null"_s), a.libraryId);
}

// --- artists -----------------------------------------------------------------------------------

ArtistListCtr::ArtistListCtr(MusicPageDeps deps, qint64 libraryId, QString classifyId, QObject *parent)
    : MusicListCtrBase(std::move(deps), libraryId, std::move(classifyId), 30, parent)
{
}

void ArtistListCtr::loadArtists(bool refresh)
{
    if (const std::optional<int> page = beginPage(refresh))
        requestPage(*library(), *page);
}

void ArtistListCtr::requestPage(const LibraryBean &library, int page)
{
    MusicFacade facade(*m_deps.drivers, library);
    // The view id comes first here, while getAlbumList takes it last.
    QCoro::connect(facade.getArtistList(classifyId(), page, pageSize()), this,
                   [this, page, refresh = page == 1](const DriverResult<QList<ArtistBean>> &r) {
                       finishPage(r, page, refresh, [this](const QList<ArtistBean> &more) { m_artists.append(more); });
                   });
}

void ArtistListCtr::openArtist(int index)
{
    if (index < 0 || index >= m_artists.count())
        return;
    const ArtistBean &a = m_artists.at(index);
    openArtistDetail(m_deps.routes, a.id.value_or(u"null"_s), a.libraryId);
}

// --- songs -------------------------------------------------------------------------------------

MusicListCtr::MusicListCtr(MusicPageDeps deps, qint64 libraryId, QString classifyId, QObject *parent)
    : MusicListCtrBase(std::move(deps), libraryId, std::move(classifyId), 50, parent)
{
}

void MusicListCtr::loadMusicList(bool refresh)
{
    if (const std::optional<int> page = beginPage(refresh))
        requestPage(*library(), *page);
}

void MusicListCtr::requestPage(const LibraryBean &library, int page)
{
    MusicFacade facade(*m_deps.drivers, library);
    // Every page is asked with the same sort field and direction; since pages are appended as they
    // arrive, a change between pages would mix two orders in one list.
    QCoro::connect(facade.getMusicList(u""_s, page, pageSize(), u"SortName"_s, u"Ascending"_s, classifyId()), this,
                   [this, page, refresh = page == 1](const DriverResult<QList<MusicBean>> &r) {
                       finishPage(r, page, refresh, [this](const QList<MusicBean> &more) { m_songs.append(more); });
                   });
}

void MusicListCtr::playSong(int index)
{
    // playSong is an optional callback; when it is unset the tap does nothing.
    if (index >= 0 && index < m_songs.count() && m_deps.playSong)
        m_deps.playSong(m_songs.at(index));
}

void MusicListCtr::playAll()
{
    // Passes on the rows loaded so far and requests no further pages.
    playAllSongs(m_deps, m_songs.records());
}

void playAllSongs(const MusicPageDeps &deps, const QList<MusicBean> &songs)
{
    if (songs.isEmpty()) {
        if (deps.toast)
            deps.toast(translate(u"noData"_s));
        return;
    }
    if (deps.playList)
        deps.playList(0, songs);
}

// --- registration ------------------------------------------------------------------------------

namespace {

// Each open list page has a controller of its own: two album lists on the stack never share one.
template<typename Ctr>
Ctr *registerListCtr(ServiceRegistry &registry, MusicPageDeps deps, qint64 libraryId, QString classifyId, quint64 owner)
{
    // The tag is built from the owner's number, so owner 7 gives "route#7". The registry takes the
    // controller over through the unique_ptr, and the raw pointer it answers is what the page
    // uses.
    Ctr *ctr = registry.registerService(std::make_unique<Ctr>(std::move(deps), libraryId, std::move(classifyId)),
                                        u"route#"_s + QString::number(owner), owner);
    // The registry owns it: QML must never collect it.
    QJSEngine::setObjectOwnership(ctr, QJSEngine::CppOwnership);
    return ctr;
}

} // namespace

AlbumListCtr *registerAlbumListCtr(ServiceRegistry &registry, MusicPageDeps deps, qint64 libraryId, QString classifyId,
                                   quint64 owner)
{
    return registerListCtr<AlbumListCtr>(registry, std::move(deps), libraryId, std::move(classifyId), owner);
}

ArtistListCtr *registerArtistListCtr(ServiceRegistry &registry, MusicPageDeps deps, qint64 libraryId,
                                     QString classifyId, quint64 owner)
{
    return registerListCtr<ArtistListCtr>(registry, std::move(deps), libraryId, std::move(classifyId), owner);
}

MusicListCtr *registerMusicListCtr(ServiceRegistry &registry, MusicPageDeps deps, qint64 libraryId, QString classifyId,
                                   quint64 owner)
{
    return registerListCtr<MusicListCtr>(registry, std::move(deps), libraryId, std::move(classifyId), owner);
}
