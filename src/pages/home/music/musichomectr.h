#pragma once

#include "pages/home/hometabctr.h"
#include "library/driver/driverresult.h"
#include "library/records/categorybean.h"
#include "library/records/serverinfobean.h"
#include "music/browse/musicrecordmodels.h"
#include "music/musicplayerservice.h"

#include <optional>

class MusicFacade;

// The music tab: the chosen library's first music view, its seven song, album, artist and
// playlist rows and the server's summary. Every load of the rows takes a generation; an answer of
// an older load (before a library switch or a refresh) is dropped.
class MusicHomeCtr : public HomeTabCtr
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the home page")
    Q_PROPERTY(QString currentMusicViewId READ currentMusicViewId NOTIFY currentMusicViewIdChanged)
    Q_PROPERTY(SongListModel *shufflePlay READ shufflePlay CONSTANT)
    Q_PROPERTY(SongListModel *recentPlay READ recentPlay CONSTANT)
    Q_PROPERTY(SongListModel *latestMusic READ latestMusic CONSTANT)
    Q_PROPERTY(SongListModel *songs READ songs CONSTANT)
    Q_PROPERTY(AlbumListModel *albums READ albums CONSTANT)
    Q_PROPERTY(ArtistListModel *artists READ artists CONSTANT)
    Q_PROPERTY(PlaylistListModel *playlists READ playlists CONSTANT)
    Q_PROPERTY(ServerInfoBean serverSummary READ serverSummary NOTIFY serverSummaryChanged)
    // The music queue the play list drawer shows; may be null.
    Q_PROPERTY(MusicPlayerService *player READ player CONSTANT)
public:
    // The rows a play or a card acts on, in the page's order.
    enum Section { ShufflePlay, RecentPlay, LatestMusic, Songs };
    Q_ENUM(Section)

    using HomeTabCtr::HomeTabCtr;

    int kind() const override { return 2; }
    QList<int> tabTypes() const override;
    QString currentMusicViewId() const { return m_viewId; }
    SongListModel *shufflePlay() { return &m_shuffle; }
    SongListModel *recentPlay() { return &m_recent; }
    SongListModel *latestMusic() { return &m_latest; }
    SongListModel *songs() { return &m_songs; }
    AlbumListModel *albums() { return &m_albums; }
    ArtistListModel *artists() { return &m_artists; }
    PlaylistListModel *playlists() { return &m_playlists; }
    ServerInfoBean serverSummary() const { return m_summary; }
    MusicPlayerService *player() const { return m_deps.music; }

    // The music tab's name for a choice: logs it, then chooses.
    Q_INVOKABLE void switchLibrary(qint64 id);

    // The music views answered: the first view becomes current; an Emby or Jellyfin library
    // without one is EMPTY, else the rows load.
    void onMusicViews(const DriverResult<QList<CategoryBean>> &result);

    // Reloads the rows and the summary of the current library and music view; returns once the
    // requests are started.
    Q_INVOKABLE void loadSections();

    // The play button of a row: its songs from the first as the new play list.
    Q_INVOKABLE void playSection(int section);
    // A song card: that song (added to the play list when absent).
    Q_INVOKABLE void playSong(int section, int index);
    Q_INVOKABLE void openArtist(int index);
    Q_INVOKABLE void openAlbum(int index);
    Q_INVOKABLE void openPlaylist(int index);
    // "more": "/artist_list", "/album_list" or "/music_list" of the current library and view.
    Q_INVOKABLE void openMore(const QString &route);

Q_SIGNALS:
    void currentMusicViewIdChanged();
    void serverSummaryChanged();
    // Every answer of the current load of the rows arrived.
    void sectionsLoaded();

protected:
    int savedChoice() const override;
    void saveChoice(int id) override;
    bool loadingBeforeClear() const override { return true; }
    void resetContent() override;
    void startContent(const LibraryBean &library, quint64 ticket) override;

private:
    SongListModel *songSection(int section);
    template<typename Record, typename Model>
    void loadRows(QCoro::Task<DriverResult<QList<Record>>> request, Model &rows, quint64 generation);
    void loadSummary(QCoro::Task<DriverResult<ServerInfoBean>> request, quint64 generation);
    // One answer of `generation` arrived; `failure` is its failure, when it failed.
    template<typename T>
    void answered(quint64 generation, const DriverResult<T> &result, bool used);
    QString failureText(FailureCause cause, int code, const std::optional<QString> &message) const;

    QString m_viewId;
    SongListModel m_shuffle;
    SongListModel m_recent;
    SongListModel m_latest;
    SongListModel m_songs;
    AlbumListModel m_albums;
    ArtistListModel m_artists;
    PlaylistListModel m_playlists;
    ServerInfoBean m_summary;
    quint64 m_generation = 0;
    int m_pending = 0;
    bool m_anyUsed = false;
    // The first failure of the current load whose cause is known, as the user is shown it.
    std::optional<QString> m_failure;
};
