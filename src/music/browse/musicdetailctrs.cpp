/*
 * Loads one album, artist or playlist of a library and keeps its songs for a detail page.
 * loadLibrary() reads the library record and goes on to loadItem(), which shows the loading state
 * and calls the subclass's requestItem(). The answer passes through finishItem(), which is given
 * the step that fills the subclass's own record and lists. The register functions at the end share
 * a controller between callers that ask for the same item of the same library.
 */
#include "music/browse/musicdetailctrs.h"

#include "core/i18n/translate.h"
#include "core/registry/serviceregistry.h"
#include "core/util/textformat.h"
#include "library/facade/libraryfacade.h"
#include "library/store/libraryrepository.h"
#include "music/browse/musiclistctrs.h"

#include <QCoroTask>
#include <QJSEngine>

using namespace Qt::StringLiterals;

MusicDetailCtrBase::MusicDetailCtrBase(MusicPageDeps deps, qint64 libraryId, QString itemId, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(deps))
    , m_libraryId(libraryId)
    , m_itemId(std::move(itemId))
{
}

QString MusicDetailCtrBase::tag() const
{
    // Built by the same function as the tag in registerDetailCtr(), so a controller can be found
    // again under its own tag.
    return buildItemTag(m_itemId, m_libraryId);
}

void MusicDetailCtrBase::loadLibrary()
{
    // With this as the context, the answer is dropped if the controller is destroyed before the
    // record has been read.
    QCoro::connect(LibraryRepository::readLibrary(m_deps.database, m_deps.settings, m_libraryId), this,
                   [this](const std::optional<LibraryBean> &library) {
                       m_library = library;
                       if (!m_library) {
                           setPageState(PageStateBean(KStatusType::ERROR, translate(u"query_library_fail"_s)));
                           // Sent on failure too, so whoever waits for the end of the load is not
                           // left waiting.
                           Q_EMIT detailLoaded();
                           return;
                       }
                       loadItem();
                   });
}

void MusicDetailCtrBase::loadItem()
{
    // Once the library is known, this can be called again to reload the item without reading the
    // record anew. Before that it does nothing and leaves the page state alone.
    if (!m_library)
        return;
    // Set before the request, so the loading state cannot overwrite the result of an answer that
    // comes at once.
    setPageState(PageStateBean::loading());
    requestItem(*m_library);
}

void MusicDetailCtrBase::setPageState(PageStateBean state)
{
    m_pageState = std::move(state);
    Q_EMIT pageStateChanged();
}

void MusicDetailCtrBase::playSong(int index)
{
    // An index outside the list, such as -1 for no selection, is ignored, and so is a call when no
    // playSong function was given.
    if (index >= 0 && index < m_songs.count() && m_deps.playSong)
        m_deps.playSong(m_songs.at(index));
}

void MusicDetailCtrBase::playAll()
{
    playAllSongs(m_deps, m_songs.records());
}

// --- album -------------------------------------------------------------------------------------

void AlbumDetailCtr::requestItem(const LibraryBean &library)
{
    QCoro::connect(MusicFacade(*m_deps.drivers, library).getAlbumDetail(itemId()), this,
                   [this](const DriverResult<AlbumBean> &r) {
                       finishItem(r, [this](const AlbumBean &album) {
                           m_album = album;
                           m_songs.replace(album.songs);
                       });
                   });
}

QVariantList AlbumDetailCtr::artists() const
{
    QVariantList out;
    // The list keeps the album's order, because openArtist() takes an index into it. Before the
    // album has loaded the list is empty.
    if (m_album)
        for (const ArtistBean &a : m_album->artists)
            out.append(QVariantMap{{u"name"_s, a.nameText()}, {u"id"_s, a.id.value_or(u"null"_s)}});
    return out;
}

void AlbumDetailCtr::openArtist(int index)
{
    if (!m_album || index < 0 || index >= m_album->artists.size())
        return;
    // A missing id becomes the text "null", just as in artists(), so the list and the opened page
    // agree. The library id is taken from the album record.
    openArtistDetail(m_deps.routes, m_album->artists.at(index).id.value_or(u"null"_s), m_album->libraryId);
}

// --- artist ------------------------------------------------------------------------------------

void ArtistDetailCtr::requestItem(const LibraryBean &library)
{
    QCoro::connect(MusicFacade(*m_deps.drivers, library).getArtistDetail(itemId()), this,
                   [this](const DriverResult<ArtistBean> &r) {
                       finishItem(r, [this](const ArtistBean &artist) {
                           m_artist = artist;
                           // Songs and albums come from the same answer and are replaced together,
                           // so the page does not mix two loads.
                           m_songs.replace(artist.songs);
                           m_albums.replace(artist.albums);
                       });
                   });
}

QString ArtistDetailCtr::totalSongsText() const
{
    // The number comes from the artist record, not from the songs held here: a musicSize of 120
    // with 50 songs listed shows 120. It is 0 before loading or when the record has no number.
    const qint64 n = m_artist ? m_artist->musicSize.value_or(0) : 0;
    return translate(u"total_songs"_s, {{u"n"_s, n}});
}

void ArtistDetailCtr::openAlbum(int index)
{
    // The index counts in m_albums, which is empty until the artist has loaded, so an early call
    // ends here.
    if (index < 0 || index >= m_albums.count())
        return;
    const AlbumBean &a = m_albums.at(index);
    openAlbumDetail(m_deps.routes, a.id.value_or(u"null"_s), a.libraryId);
}

// --- playlist ----------------------------------------------------------------------------------

void PlaylistCtr::requestItem(const LibraryBean &library)
{
    QCoro::connect(MusicFacade(*m_deps.drivers, library).getPlaylistDetail(itemId()), this,
                   [this](const DriverResult<PlaylistBean> &r) {
                       finishItem(r, [this](const PlaylistBean &playlist) {
                           // The record is kept beside the song list; the list holds what
                           // playSong() and playAll() work on.
                           m_playlist = playlist;
                           m_songs.replace(playlist.songs);
                       });
                   });
}

// --- registration ------------------------------------------------------------------------------

namespace {

// Finds or makes the controller for an item. The tag joins item id and library id, so equal ids in
// two libraries get separate controllers. When one is already registered it is returned and the
// deps passed in go unused.
template<typename Ctr>
Ctr *registerDetailCtr(ServiceRegistry &registry, MusicPageDeps deps, qint64 libraryId, const QString &itemId,
                       quint64 owner)
{
    const QString tag = buildItemTag(itemId, libraryId);
    if (Ctr *held = registry.holdExisting<Ctr>(tag, owner))
        return held;
    // Ownership moves into the registry; the returned pointer is only borrowed, and callers must
    // not delete it.
    Ctr *ctr = registry.registerService(std::make_unique<Ctr>(std::move(deps), libraryId, itemId), tag, owner);
    // The registry owns it: QML must never collect it.
    QJSEngine::setObjectOwnership(ctr, QJSEngine::CppOwnership);
    return ctr;
}

} // namespace

// This and the two functions below only fix the controller type; the sharing rules are those of
// registerDetailCtr().
AlbumDetailCtr *registerAlbumDetailCtr(ServiceRegistry &registry, MusicPageDeps deps, qint64 libraryId,
                                       const QString &albumId, quint64 owner)
{
    return registerDetailCtr<AlbumDetailCtr>(registry, std::move(deps), libraryId, albumId, owner);
}

ArtistDetailCtr *registerArtistDetailCtr(ServiceRegistry &registry, MusicPageDeps deps, qint64 libraryId,
                                         const QString &artistId, quint64 owner)
{
    return registerDetailCtr<ArtistDetailCtr>(registry, std::move(deps), libraryId, artistId, owner);
}

PlaylistCtr *registerPlaylistCtr(ServiceRegistry &registry, MusicPageDeps deps, qint64 libraryId,
                                 const QString &playlistId, quint64 owner)
{
    return registerDetailCtr<PlaylistCtr>(registry, std::move(deps), libraryId, playlistId, owner);
}
