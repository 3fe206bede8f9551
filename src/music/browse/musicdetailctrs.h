#pragma once

#include "core/util/pagestatebean.h"
#include "library/driver/driverresult.h"
#include "library/records/librarybean.h"
#include "music/browse/musicpagedeps.h"
#include "music/browse/musicrecordmodels.h"

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

class ServiceRegistry;

// The page of one music item (album, artist or playlist) of a library: its header texts and its
// songs. Registered under the item's tag ("<library id>&<item id>"), so stacked detail pages of
// different items keep their own controllers and the same item shares one.
class MusicDetailCtrBase : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the base of the music detail controllers")
    Q_PROPERTY(qint64 libraryId READ libraryId CONSTANT)
    Q_PROPERTY(QString itemId READ itemId CONSTANT)
    Q_PROPERTY(PageStateBean pageState READ pageState NOTIFY pageStateChanged)
    Q_PROPERTY(QString name READ name NOTIFY itemChanged)
    Q_PROPERTY(QString cover READ cover NOTIFY itemChanged)
    Q_PROPERTY(SongListModel *songs READ songs CONSTANT)
public:
    MusicDetailCtrBase(MusicPageDeps deps, qint64 libraryId, QString itemId, QObject *parent = nullptr);

    // Run by the registry when registered: looks the library up, then loads the item.
    void onStart() { loadLibrary(); }
    void loadLibrary();

    qint64 libraryId() const { return m_libraryId; }
    QString itemId() const { return m_itemId; }
    QString tag() const;
    PageStateBean pageState() const { return m_pageState; }
    const std::optional<LibraryBean> &library() const { return m_library; }
    virtual QString name() const = 0;
    virtual QString cover() const = 0;
    SongListModel *songs() { return &m_songs; }

    Q_INVOKABLE void playSong(int index);
    // Plays the item's songs from the first; with none only the toast "noData" shows.
    Q_INVOKABLE void playAll();

Q_SIGNALS:
    void pageStateChanged();
    void itemChanged();
    // A detail answer was applied (or the library was missing).
    void detailLoaded();

protected:
    // Shows the loading view and asks the item again; nothing without a library.
    void loadItem();
    virtual void requestItem(const LibraryBean &library) = 0;
    // Applies an answer: ERROR when it failed without data, else MAIN with `take` given its data.
    template<typename T, typename Take>
    void finishItem(const DriverResult<T> &result, Take take)
    {
        if (!result.success && !result.data) {
            setPageState(PageStateBean::error());
        } else {
            if (result.data)
                take(*result.data);
            setPageState(PageStateBean::main());
            Q_EMIT itemChanged();
        }
        Q_EMIT detailLoaded();
    }
    void setPageState(PageStateBean state);

    MusicPageDeps m_deps;
    SongListModel m_songs;

private:
    qint64 m_libraryId;
    QString m_itemId;
    PageStateBean m_pageState = PageStateBean::loading();
    std::optional<LibraryBean> m_library;
};

// "/album_detail": the album's name, cover, artists (one button each) and songs.
class AlbumDetailCtr : public MusicDetailCtrBase
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the album page")
    // {name, id} of each artist, in order.
    Q_PROPERTY(QVariantList artists READ artists NOTIFY itemChanged)
public:
    using MusicDetailCtrBase::MusicDetailCtrBase;
    Q_INVOKABLE void loadAlbumDetail() { loadItem(); }
    // Opens artist `index` of the album, in the album's library.
    Q_INVOKABLE void openArtist(int index);
    QString name() const override { return m_album ? m_album->nameText() : QString(); }
    QString cover() const override { return m_album ? m_album->coverText() : QString(); }
    QVariantList artists() const;
    const std::optional<AlbumBean> &album() const { return m_album; }

protected:
    void requestItem(const LibraryBean &library) override;

private:
    std::optional<AlbumBean> m_album;
};

// "/artist_detail": the artist's name, cover, song count, top songs and albums.
class ArtistDetailCtr : public MusicDetailCtrBase
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the artist page")
    Q_PROPERTY(QString totalSongsText READ totalSongsText NOTIFY itemChanged)
    Q_PROPERTY(AlbumListModel *albums READ albums CONSTANT)
public:
    using MusicDetailCtrBase::MusicDetailCtrBase;
    Q_INVOKABLE void loadArtistDetail() { loadItem(); }
    Q_INVOKABLE void openAlbum(int index);
    QString name() const override { return m_artist ? m_artist->nameText() : QString(); }
    QString cover() const override { return m_artist ? m_artist->coverText() : QString(); }
    // "total_songs" with the song count in place of "{n}" (0 when the source gave none).
    QString totalSongsText() const;
    AlbumListModel *albums() { return &m_albums; }
    const std::optional<ArtistBean> &artist() const { return m_artist; }

protected:
    void requestItem(const LibraryBean &library) override;

private:
    std::optional<ArtistBean> m_artist;
    AlbumListModel m_albums;
};

// "/playlist": the playlist's name, description, cover and songs.
class PlaylistCtr : public MusicDetailCtrBase
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the playlist page")
    Q_PROPERTY(QString description READ description NOTIFY itemChanged)
public:
    using MusicDetailCtrBase::MusicDetailCtrBase;
    Q_INVOKABLE void loadPlaylistDetail() { loadItem(); }
    QString name() const override { return m_playlist ? m_playlist->nameText() : QString(); }
    QString cover() const override { return m_playlist ? m_playlist->coverText() : QString(); }
    QString description() const { return m_playlist ? m_playlist->overview.value_or(QString()) : QString(); }
    const std::optional<PlaylistBean> &playlist() const { return m_playlist; }

protected:
    void requestItem(const LibraryBean &library) override;

private:
    std::optional<PlaylistBean> m_playlist;
};

// The controller of a detail page under the item's tag: made (and started) only when none is
// registered there; `owner` (the page's route) holds it until the page goes. Answers it.
AlbumDetailCtr *registerAlbumDetailCtr(ServiceRegistry &registry, MusicPageDeps deps, qint64 libraryId,
                                       const QString &albumId, quint64 owner);
ArtistDetailCtr *registerArtistDetailCtr(ServiceRegistry &registry, MusicPageDeps deps, qint64 libraryId,
                                         const QString &artistId, quint64 owner);
PlaylistCtr *registerPlaylistCtr(ServiceRegistry &registry, MusicPageDeps deps, qint64 libraryId,
                                 const QString &playlistId, quint64 owner);
