#pragma once

#include "core/util/pagestatebean.h"
#include "library/driver/driverresult.h"
#include "library/records/librarybean.h"
#include "music/browse/musicpagedeps.h"
#include "music/browse/musicrecordmodels.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <optional>

class ServiceRegistry;

// The paging shared by the album, artist and song lists of one music view ("classifyId") of a
// library: page 1 on a refresh, else the page after the last one that answered entries. Only an
// empty page ends a list (a short one does not). One request runs at a time: a load asked while
// one runs is dropped. A failed refresh shows the error view with retry; a failed later page keeps
// the list and can be asked again.
class MusicListCtrBase : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the base of the music list controllers")
    Q_PROPERTY(qint64 libraryId READ libraryId CONSTANT)
    Q_PROPERTY(QString classifyId READ classifyId CONSTANT)
    Q_PROPERTY(PageStateBean pageState READ pageState NOTIFY pageStateChanged)
    Q_PROPERTY(bool noMore READ noMore NOTIFY noMoreChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
public:
    MusicListCtrBase(MusicPageDeps deps, qint64 libraryId, QString classifyId, int pageSize, QObject *parent = nullptr);

    // Run by the registry when registered: looks the library up.
    void onStart() { loadLibrary(); }
    // Looks the library up, then loads the first page; without a library the page shows
    // "query_library_fail" and stays so.
    void loadLibrary();

    qint64 libraryId() const { return m_libraryId; }
    QString classifyId() const { return m_classifyId; }
    PageStateBean pageState() const { return m_pageState; }
    bool noMore() const { return m_noMore; }
    bool isLoading() const { return m_isLoading; }
    const std::optional<LibraryBean> &library() const { return m_library; }
    int pageSize() const { return m_pageSize; }
    // The last page that answered entries (0 before any).
    int loadedPages() const { return m_loadedPages; }

Q_SIGNALS:
    void pageStateChanged();
    void noMoreChanged();
    void isLoadingChanged();
    // A page answer was applied (tests and pages wait on it).
    void pageLoaded();

protected:
    // Starts the request of `page`; the answer goes to finishPage.
    virtual void requestPage(const LibraryBean &library, int page) = 0;
    virtual void clearRows() = 0;
    virtual int rowCount() const = 0;

    // Steps 1 to 4 of a load; answers the page to ask, or none when nothing is to be asked.
    std::optional<int> beginPage(bool refresh);
    // Applies an answer: `append` adds its entries (called only on success).
    template<typename T, typename Append>
    void finishPage(const DriverResult<QList<T>> &result, int page, bool refresh, Append append)
    {
        setLoading(false);
        if (!result.success) {
            if (refresh)
                setPageState(PageStateBean::error());
            else
                setPageState(rowCount() > 0 ? PageStateBean::main() : PageStateBean::empty());
            Q_EMIT pageLoaded();
            return;
        }
        const QList<T> entries = result.data.value_or(QList<T>());
        setNoMore(entries.isEmpty());
        if (!entries.isEmpty()) {
            m_loadedPages = page;
            append(entries);
        }
        setPageState(rowCount() > 0 ? PageStateBean::main() : PageStateBean::empty());
        Q_EMIT pageLoaded();
    }
    void setPageState(PageStateBean state);
    void setNoMore(bool noMore);
    void setLoading(bool loading);

    MusicPageDeps m_deps;

private:
    qint64 m_libraryId;
    QString m_classifyId;
    int m_pageSize;
    PageStateBean m_pageState = PageStateBean::loading();
    std::optional<LibraryBean> m_library;
    bool m_noMore = false;
    bool m_isLoading = false;
    int m_loadedPages = 0;
};

// "/album_list": the albums of a music view, 30 a page.
class AlbumListCtr : public MusicListCtrBase
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the route of the album list")
    Q_PROPERTY(AlbumListModel *albums READ albums CONSTANT)
public:
    AlbumListCtr(MusicPageDeps deps, qint64 libraryId, QString classifyId, QObject *parent = nullptr);
    Q_INVOKABLE void loadAlbums(bool refresh = false);
    // Opens the album of row `index`.
    Q_INVOKABLE void openAlbum(int index);
    AlbumListModel *albums() { return &m_albums; }

protected:
    void requestPage(const LibraryBean &library, int page) override;
    void clearRows() override { m_albums.clear(); }
    int rowCount() const override { return m_albums.count(); }

private:
    AlbumListModel m_albums;
};

// "/artist_list": the artists of a music view, 30 a page.
class ArtistListCtr : public MusicListCtrBase
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the route of the artist list")
    Q_PROPERTY(ArtistListModel *artists READ artists CONSTANT)
public:
    ArtistListCtr(MusicPageDeps deps, qint64 libraryId, QString classifyId, QObject *parent = nullptr);
    Q_INVOKABLE void loadArtists(bool refresh = false);
    Q_INVOKABLE void openArtist(int index);
    ArtistListModel *artists() { return &m_artists; }

protected:
    void requestPage(const LibraryBean &library, int page) override;
    void clearRows() override { m_artists.clear(); }
    int rowCount() const override { return m_artists.count(); }

private:
    ArtistListModel m_artists;
};

// "/music_list": the songs of a music view by name, 50 a page.
class MusicListCtr : public MusicListCtrBase
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the route of the song list")
    Q_PROPERTY(SongListModel *songs READ songs CONSTANT)
public:
    MusicListCtr(MusicPageDeps deps, qint64 libraryId, QString classifyId, QObject *parent = nullptr);
    Q_INVOKABLE void loadMusicList(bool refresh = false);
    // Plays the song of row `index`.
    Q_INVOKABLE void playSong(int index);
    // Plays the songs loaded so far from the first; with none only the toast "noData" shows.
    Q_INVOKABLE void playAll();
    SongListModel *songs() { return &m_songs; }

protected:
    void requestPage(const LibraryBean &library, int page) override;
    void clearRows() override { m_songs.clear(); }
    int rowCount() const override { return m_songs.count(); }

private:
    SongListModel m_songs;
};

// Plays `songs` from the first, or shows the toast "noData" when there are none (the play list
// stays as it was).
void playAllSongs(const MusicPageDeps &deps, const QList<MusicBean> &songs);

// Register a list controller under a tag of its own with `owner` (the route); answer it.
AlbumListCtr *registerAlbumListCtr(ServiceRegistry &registry, MusicPageDeps deps, qint64 libraryId, QString classifyId,
                                   quint64 owner);
ArtistListCtr *registerArtistListCtr(ServiceRegistry &registry, MusicPageDeps deps, qint64 libraryId,
                                     QString classifyId, quint64 owner);
MusicListCtr *registerMusicListCtr(ServiceRegistry &registry, MusicPageDeps deps, qint64 libraryId, QString classifyId,
                                   quint64 owner);
