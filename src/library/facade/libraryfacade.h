#pragma once

#include "library/driver/drivermanager.h"
#include "library/driver/libraryhomedriver.h"
#include "library/driver/operationsets.h"
#include "library/driver/playbackreports.h"

#include <chrono>

#include <atomic>
#include <memory>

class PlayProgressReporter;

// The one door through which pages, players and tools ask a library for content. It finds the
// library's driver on every call, checks that the driver serves the facade's kind and forwards;
// otherwise it answers the plain failure. Cheap: make one whenever needed.
//
// Operations copy what they need before their first wait, so a temporary facade is fine, except
// where noted.
class PlayProgressReporter;

class LibraryFacade
{
public:
    LibraryFacade(DriverManager &manager, LibraryBean library);
    virtual ~LibraryFacade() = default;

    const LibraryBean &library() const { return m_library; }
    // How many facades (of every kind) this process has made; a test counts those of one road.
    static quint64 madeCount() { return s_made.load(std::memory_order_relaxed); }

    QCoro::Task<DriverResult<QVariant>> checkAvailable();
    // Signs in with a freshly built driver; answers the record with the new login state.
    QCoro::Task<DriverResult<LibraryBean>> login();
    QCoro::Task<DriverResult<ServerInfoBean>> getServerSummary();
    // The driver's current headers, not rebuilt (image and chapter requests carry them).
    HeaderMap getDriverHeaders();
    // The same for a request to `url` by someone else than the driver (the player).
    HeaderMap getDriverHeadersFor(const QString &url);

protected:
    std::shared_ptr<BaseDriver> driver() { return m_manager->getDriver(m_library); }

    // Forwards to the driver's operation set `Set`, or answers the plain failure.
    template<typename Set, typename R, typename Call>
    QCoro::Task<DriverResult<R>> forward(Call call)
    {
        std::shared_ptr<BaseDriver> d = driver();
        auto *set = dynamic_cast<Set *>(d.get());
        if (!set)
            co_return DriverResult<R>::fail();
        co_return co_await call(*set);
    }

    DriverManager *m_manager;
    LibraryBean m_library;

private:
    static inline std::atomic<quint64> s_made{0};
};

class VideoFacade : public LibraryFacade
{
public:
    using LibraryFacade::LibraryFacade;
    QCoro::Task<DriverResult<QList<CategoryBean>>> getVideoLibraries();
    // A file library answers with the details from its NFO files.
    QCoro::Task<DriverResult<VideoBean>> getVideoDetail(VideoBean video);
    QCoro::Task<DriverResult<QList<FilterGroupBean>>> getFilters(CategoryBean category);
    QCoro::Task<DriverResult<VideoPageBean>> getVideoList(CategoryBean category, int page, FilterMap filter = {});
    QCoro::Task<DriverResult<QList<VideoBean>>> getLatestVideos(CategoryBean category);
    QCoro::Task<DriverResult<QList<VideoBean>>> searchVideo(CancelTokenPtr cancel, QString keyword);
    // The overview rows of the servers that have them; the plain failure from any other driver.
    QCoro::Task<DriverResult<QList<ResumeItemBean>>> getResumeList();
    QCoro::Task<DriverResult<QList<VideoBean>>> getRandomVideos();
    // The entry with the links its server answers now; drivers without play links of their own
    // (and a library without driver) answer the entry unchanged.
    QCoro::Task<VideoPlayBean> getPlayLinks(VideoBean item, VideoPlayBean entry);
};

class MusicFacade : public LibraryFacade
{
public:
    using LibraryFacade::LibraryFacade;
    QCoro::Task<DriverResult<QList<PlaylistBean>>> getPlaylists(int page, int pageSize);
    QCoro::Task<DriverResult<QList<ArtistBean>>> getArtistList(std::optional<QString> parentId, int page, int pageSize);
    QCoro::Task<DriverResult<QList<ArtistBean>>> getRandomArtists(std::optional<QString> parentId, int page,
                                                                  int pageSize);
    QCoro::Task<DriverResult<QList<AlbumBean>>> getAlbumList(int page, int pageSize,
                                                             std::optional<QString> parentId = std::nullopt);
    QCoro::Task<DriverResult<QList<AlbumBean>>> getRandomAlbums(std::optional<QString> parentId, int page,
                                                                int pageSize);
    QCoro::Task<DriverResult<QList<CategoryBean>>> getMusicLibraries();
    QCoro::Task<DriverResult<ArtistBean>> getArtistDetail(QString artistId);
    QCoro::Task<DriverResult<PlaylistBean>> getPlaylistDetail(QString playlistId);
    QCoro::Task<DriverResult<AlbumBean>> getAlbumDetail(QString albumId);
    QCoro::Task<DriverResult<QList<MusicBean>>> getMusicList(QString filters, int page, int pageSize, QString sortField,
                                                             QString sortOrder,
                                                             std::optional<QString> parentId = std::nullopt);
    QCoro::Task<DriverResult<QList<MusicBean>>> getMusicListByDate(std::optional<QString> parentId, int page,
                                                                   int pageSize);
    QCoro::Task<DriverResult<QList<MusicBean>>> getRecentlyPlayed(std::optional<QString> parentId, int page,
                                                                  int pageSize);
    QCoro::Task<DriverResult<QList<MusicBean>>> getRandomPlayList();
    // Songs, artists and albums matching `keyword`; `cancel` (may be null) ends the requests still
    // to come.
    QCoro::Task<DriverResult<MusicSearchResultBean>> searchMusic(QString keyword, CancelTokenPtr cancel = {});
    // A file library answers with the song's stream address.
    QCoro::Task<DriverResult<MusicBean>> getMusicDetail(MusicBean music);
    // The driver itself, for the music player.
    std::shared_ptr<BaseDriver> getDriver() { return driver(); }
    // Hands a song event of this library to `reporter`, which thins it per song and event and
    // tells the song's server.
    void reportPlayback(PlayProgressReporter &reporter, std::chrono::microseconds position, PlaybackEvent::Kind kind,
                        bool paused, MusicBean music) const;
};

class FileFacade : public LibraryFacade
{
public:
    using LibraryFacade::LibraryFacade;
    // Copies the driver's extend (its folder-id maps) back into this facade's library, even when
    // the listing failed; the facade must outlive the call.
    QCoro::Task<DriverResult<QList<FileItemBean>>> getFileList(int page, QString path);
    // Whether the driver's page 1 holds the whole folder.
    bool listsWholeFolders();
    QCoro::Task<DriverResult<LiveListBean>> getLiveList(QString filePath);
    // Runs the driver's header build (any kind); empty without a driver.
    QCoro::Task<HeaderMap> buildHeaders();
};

class LiveFacade : public LibraryFacade
{
public:
    using LibraryFacade::LibraryFacade;
    QCoro::Task<DriverResult<QList<CategoryBean>>> getLiveGroups();
    QCoro::Task<DriverResult<LiveGroupBean>> getLiveGroup(int groupIndex);
    QCoro::Task<DriverResult<LiveListBean>> getLiveList();
};

class AudiobookFacade : public LibraryFacade
{
public:
    using LibraryFacade::LibraryFacade;
    QCoro::Task<DriverResult<QList<AudiobookLibraryBean>>> getLibraries();
    QCoro::Task<DriverResult<QList<AudiobookBean>>> getBookList(QString libraryId, int page, AudiobookQuery query = {});
    QCoro::Task<DriverResult<QList<AudiobookShelfBean>>> getPersonalizedShelves(QString libraryId);
    QCoro::Task<DriverResult<AudiobookFilterBean>> getFilterData(QString libraryId);
    QCoro::Task<DriverResult<QList<AudiobookBean>>> searchAudiobooks(CancelTokenPtr cancel, QString keyword);
    QCoro::Task<DriverResult<AudiobookDetailBean>> startPlaySession(QString bookId);
    // The listening position (seconds from the start of the book) of a play session, through the
    // reporter's throttle (one send per 10 s and session); nothing unless the library's driver
    // serves audiobooks.
    void syncProgress(PlayProgressReporter *reporter, QString playSessionId, double currentTime);
    // The same, sent at once past the throttle.
    void syncProgressNow(PlayProgressReporter *reporter, QString playSessionId, double currentTime);
};
