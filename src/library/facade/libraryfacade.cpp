/*
 * Gives pages, players and tools their calls into a library, each turned into a call on whichever
 * driver the manager holds for it at that moment. Most methods are plain functions returning the
 * task of `forward`, which looks up the driver, casts it to the needed operation set and awaits
 * the call. Those with a second driver kind to try, another answer type or work left after the
 * wait do these steps by hand as coroutines. Song and book progress goes to the reporter, not to a
 * driver. The facades keep no driver between calls; their own state is the manager pointer and the
 * library record.
 */
#include "library/facade/libraryfacade.h"
#include "library/progress/playprogressreporter.h"

#include "core/log/applogger.h"
#include "library/progress/playprogressreporter.h"

using namespace Qt::StringLiterals;

// Looks up no driver yet, so a library without one still gets a facade and its calls give their
// fallback answers. The manager is kept as a bare pointer and must outlive the facade.
LibraryFacade::LibraryFacade(DriverManager &manager, LibraryBean library)
    : m_manager(&manager)
    , m_library(std::move(library))
{
    // Relaxed order is enough: the count guards no other data, it only has to lose no increment
    // when facades are made on several threads.
    s_made.fetch_add(1, std::memory_order_relaxed);
}

QCoro::Task<DriverResult<QVariant>> LibraryFacade::checkAvailable()
{
    // The shared pointer lives in the coroutine's frame, so the driver survives the wait below
    // even if the manager drops or replaces it meanwhile. The other coroutines here hold `d` for
    // the same reason.
    std::shared_ptr<BaseDriver> d = driver();
    if (!d)
        co_return DriverResult<QVariant>::fail();
    co_return co_await d->checkAvailable();
}

QCoro::Task<DriverResult<LibraryBean>> LibraryFacade::login()
{
    // Asks the manager to refresh the driver instead of using `driver()`, so the sign-in does not
    // run on the one that earlier calls were using.
    std::shared_ptr<BaseDriver> d = m_manager->refreshDriver(m_library);
    if (!d)
        co_return DriverResult<LibraryBean>::fail();
    co_return co_await d->login();
}

QCoro::Task<DriverResult<ServerInfoBean>> LibraryFacade::getServerSummary()
{
    std::shared_ptr<BaseDriver> d = driver();
    if (!d)
        co_return DriverResult<ServerInfoBean>::fail();
    co_return co_await d->getServerSummary();
}

HeaderMap LibraryFacade::getDriverHeaders()
{
    std::shared_ptr<BaseDriver> d = driver();
    // No wait is involved: without a driver the map is empty, which a caller cannot tell from a
    // driver that has no headers to give.
    return d ? d->headers() : HeaderMap();
}

HeaderMap LibraryFacade::getDriverHeadersFor(const QString &url)
{
    std::shared_ptr<BaseDriver> d = driver();
    return d ? d->headersFor(QUrl(url)) : HeaderMap();
}

// Video

QCoro::Task<DriverResult<QList<CategoryBean>>> VideoFacade::getVideoLibraries()
{
    // `forward` starts at the call and runs up to its first wait, so the driver is found before
    // this returns and the facade is not touched afterwards. The lambda and the driver pointer
    // then live in the frame of `forward`.
    return forward<VideoDriver, QList<CategoryBean>>([](VideoDriver &s) { return s.getVideoLibraries(); });
}

QCoro::Task<DriverResult<VideoBean>> VideoFacade::getVideoDetail(VideoBean video)
{
    std::shared_ptr<BaseDriver> d = driver();
    // The order decides for a driver that serves both sets: the video set wins and the file set is
    // not asked, even when the video answer is a failure. Without a driver both casts give null
    // and the plain failure follows. `video` is moved only inside the branch taken, so it is still
    // whole for the second test.
    if (auto *v = dynamic_cast<VideoDriver *>(d.get()))
        co_return co_await v->getVideoDetail(std::move(video));
    if (auto *f = dynamic_cast<FileDriver *>(d.get()))
        co_return co_await f->getVideoDetail(std::move(video));
    co_return DriverResult<VideoBean>::fail();
}

QCoro::Task<VideoPlayBean> VideoFacade::getPlayLinks(VideoBean item, VideoPlayBean entry)
{
    // `forward` does not fit here, as the answer is a bare entry with no room for a failure.
    std::shared_ptr<BaseDriver> d = driver();
    auto *links = dynamic_cast<PlayLinkDriver *>(d.get());
    if (!links)
        co_return entry;
    // From here `entry` is moved from, so the result has to come from the driver; returning
    // `entry` is possible only in the branch above.
    auto asking = links->getPlayLinks(std::move(item), std::move(entry));
    co_return co_await std::move(asking);
}

QCoro::Task<DriverResult<QList<FilterGroupBean>>> VideoFacade::getFilters(CategoryBean category)
{
    // Captured by value, since the parameter is gone once this function has returned while the
    // lambda stays in the frame of `forward`. The other wrappers with arguments capture the same
    // way.
    return forward<VideoDriver, QList<FilterGroupBean>>([category](VideoDriver &s) { return s.getFilters(category); });
}

QCoro::Task<DriverResult<VideoPageBean>> VideoFacade::getVideoList(CategoryBean category, int page, FilterMap filter)
{
    return forward<VideoDriver, VideoPageBean>([category, page, filter](VideoDriver &s) {
        return s.getVideoList(category, page, filter);
    });
}

QCoro::Task<DriverResult<QList<VideoBean>>> VideoFacade::getLatestVideos(CategoryBean category)
{
    return forward<VideoDriver, QList<VideoBean>>([category](VideoDriver &s) { return s.getLatestVideos(category); });
}

QCoro::Task<DriverResult<QList<ResumeItemBean>>> VideoFacade::getResumeList()
{
    // This and the random row need the home set, not the video set: a driver that serves videos
    // but not `LibraryHomeDriver` gives the plain failure.
    return forward<LibraryHomeDriver, QList<ResumeItemBean>>([](LibraryHomeDriver &s) { return s.getResumeList(); });
}

QCoro::Task<DriverResult<QList<VideoBean>>> VideoFacade::getRandomVideos()
{
    return forward<LibraryHomeDriver, QList<VideoBean>>([](LibraryHomeDriver &s) { return s.getRandomVideos(); });
}

QCoro::Task<DriverResult<QList<VideoBean>>> VideoFacade::searchVideo(CancelTokenPtr cancel, QString keyword)
{
    return forward<VideoDriver, QList<VideoBean>>([cancel, keyword](VideoDriver &s) {
        return s.searchVideo(cancel, keyword);
    });
}

// Music

QCoro::Task<DriverResult<QList<PlaylistBean>>> MusicFacade::getPlaylists(int page, int pageSize)
{
    return forward<MusicDriver, QList<PlaylistBean>>([page, pageSize](MusicDriver &s) {
        return s.getPlaylists(page, pageSize);
    });
}

QCoro::Task<DriverResult<QList<ArtistBean>>> MusicFacade::getArtistList(std::optional<QString> parentId, int page,
                                                                        int pageSize)
{
    return forward<MusicDriver, QList<ArtistBean>>([parentId, page, pageSize](MusicDriver &s) {
        // The parent goes as its own argument, and the driver's optional `MusicQuery` keeps its
        // empty default.
        return s.getArtistList(parentId, page, pageSize);
    });
}

QCoro::Task<DriverResult<QList<ArtistBean>>> MusicFacade::getRandomArtists(std::optional<QString> parentId, int page,
                                                                           int pageSize)
{
    return forward<MusicDriver, QList<ArtistBean>>([parentId, page, pageSize](MusicDriver &s) {
        return s.getRandomArtists(parentId, page, pageSize);
    });
}

QCoro::Task<DriverResult<QList<AlbumBean>>> MusicFacade::getAlbumList(int page, int pageSize,
                                                                      std::optional<QString> parentId)
{
    return forward<MusicDriver, QList<AlbumBean>>([page, pageSize, parentId](MusicDriver &s) {
        // The driver's album list has no parent argument, so the parent travels inside the query.
        // With `std::nullopt` the field stays unset, which differs from an empty id; the other
        // query fields are not set here.
        MusicQuery q;
        q.parentId = parentId;
        return s.getAlbumList(page, pageSize, q);
    });
}

QCoro::Task<DriverResult<QList<AlbumBean>>> MusicFacade::getRandomAlbums(std::optional<QString> parentId, int page,
                                                                         int pageSize)
{
    return forward<MusicDriver, QList<AlbumBean>>([parentId, page, pageSize](MusicDriver &s) {
        return s.getRandomAlbums(parentId, page, pageSize);
    });
}

QCoro::Task<DriverResult<QList<CategoryBean>>> MusicFacade::getMusicLibraries()
{
    return forward<MusicDriver, QList<CategoryBean>>([](MusicDriver &s) { return s.getMusicLibraries(); });
}

QCoro::Task<DriverResult<ArtistBean>> MusicFacade::getArtistDetail(QString artistId)
{
    // Written before the driver is looked up, so the line appears even when the call ends in the
    // plain failure.
    AppLogger::debug(u"执行了"_s);
    return forward<MusicDriver, ArtistBean>([artistId](MusicDriver &s) { return s.getArtistDetail(artistId); });
}

QCoro::Task<DriverResult<PlaylistBean>> MusicFacade::getPlaylistDetail(QString playlistId)
{
    return forward<MusicDriver, PlaylistBean>([playlistId](MusicDriver &s) { return s.getPlaylistDetail(playlistId); });
}

QCoro::Task<DriverResult<AlbumBean>> MusicFacade::getAlbumDetail(QString albumId)
{
    return forward<MusicDriver, AlbumBean>([albumId](MusicDriver &s) { return s.getAlbumDetail(albumId); });
}

QCoro::Task<DriverResult<QList<MusicBean>>> MusicFacade::getMusicList(QString filters, int page, int pageSize,
                                                                      QString sortField, QString sortOrder,
                                                                      std::optional<QString> parentId)
{
    return forward<MusicDriver, QList<MusicBean>>([filters, page, pageSize, sortField, sortOrder,
                                                   parentId](MusicDriver &s) {
        // As for albums, the parent has to go in the query; sort field and order have arguments of
        // their own, so the query's fields of those names stay unset.
        MusicQuery q;
        q.parentId = parentId;
        return s.getMusicList(filters, page, pageSize, sortField, sortOrder, q);
    });
}

QCoro::Task<DriverResult<QList<MusicBean>>> MusicFacade::getMusicListByDate(std::optional<QString> parentId, int page,
                                                                            int pageSize)
{
    return forward<MusicDriver, QList<MusicBean>>([parentId, page, pageSize](MusicDriver &s) {
        return s.getMusicListByDate(parentId, page, pageSize);
    });
}

QCoro::Task<DriverResult<QList<MusicBean>>> MusicFacade::getRecentlyPlayed(std::optional<QString> parentId, int page,
                                                                           int pageSize)
{
    return forward<MusicDriver, QList<MusicBean>>([parentId, page, pageSize](MusicDriver &s) {
        return s.getRecentlyPlayed(parentId, page, pageSize);
    });
}

QCoro::Task<DriverResult<QList<MusicBean>>> MusicFacade::getRandomPlayList()
{
    return forward<MusicDriver, QList<MusicBean>>([](MusicDriver &s) { return s.getRandomPlayList(); });
}

QCoro::Task<DriverResult<MusicSearchResultBean>> MusicFacade::searchMusic(QString keyword, CancelTokenPtr cancel)
{
    return forward<MusicDriver, MusicSearchResultBean>([cancel, keyword](MusicDriver &s) {
        // The driver takes the token first, the facade last, where it can have a default.
        return s.search(cancel, keyword);
    });
}

QCoro::Task<DriverResult<MusicBean>> MusicFacade::getMusicDetail(MusicBean music)
{
    std::shared_ptr<BaseDriver> d = driver();
    // Same rule as for video details: the music set is tried first, the file set only when the
    // driver lacks it, and `music` is moved in just one branch.
    if (auto *m = dynamic_cast<MusicDriver *>(d.get()))
        co_return co_await m->getMusicDetail(std::move(music));
    if (auto *f = dynamic_cast<FileDriver *>(d.get()))
        co_return co_await f->getMusicDetail(std::move(music));
    co_return DriverResult<MusicBean>::fail();
}

void MusicFacade::reportPlayback(PlayProgressReporter &reporter, std::chrono::microseconds position,
                                 PlaybackEvent::Kind kind, bool paused, MusicBean music) const
{
    // No driver is looked up here, unlike in the audiobook calls below: the event goes to the
    // reporter with the library record, whatever the driver serves. Nothing is returned, so the
    // caller cannot wait for it or learn how it went.
    reporter.reportPlayback(m_library, position, kind, paused, std::move(music));
}

// Files

QCoro::Task<DriverResult<QList<FileItemBean>>> FileFacade::getFileList(int page, QString path)
{
    // Written out instead of using `forward`, because the driver is needed again after its answer
    // is in.
    std::shared_ptr<BaseDriver> d = driver();
    auto *f = dynamic_cast<FileDriver *>(d.get());
    if (!f)
        co_return DriverResult<QList<FileItemBean>>::fail();
    // Kept in a local so that the record can be updated before the caller resumes with the answer.
    DriverResult<QList<FileItemBean>> result = co_await f->getFileList(page, std::move(path));
    // Writes to the facade after a wait, so destroying it while a listing runs would make this a
    // write to freed memory. It also runs for a failed result. When two listings on one facade
    // overlap, the one that finishes last sets the value.
    m_library.extend = d->library().extend;
    co_return result;
}

bool FileFacade::listsWholeFolders()
{
    std::shared_ptr<BaseDriver> d = driver();
    auto *f = dynamic_cast<FileDriver *>(d.get());
    // A missing driver or one without the file set gives false, so the caller does not take page 1
    // for the whole folder.
    return f && f->listsWholeFolders();
}

QCoro::Task<DriverResult<LiveListBean>> FileFacade::getLiveList(QString filePath)
{
    return forward<FileDriver, LiveListBean>([filePath](FileDriver &s) { return s.getLiveList(filePath); });
}

QCoro::Task<HeaderMap> FileFacade::buildHeaders()
{
    // Needs no operation set, only a driver. Unlike `getDriverHeaders`, it waits for the driver to
    // build the headers.
    std::shared_ptr<BaseDriver> d = driver();
    if (!d)
        co_return HeaderMap();
    co_return co_await d->buildHeaders();
}

// Live

QCoro::Task<DriverResult<QList<CategoryBean>>> LiveFacade::getLiveGroups()
{
    return forward<LiveChannelDriver, QList<CategoryBean>>([](LiveChannelDriver &s) { return s.getLiveGroups(); });
}

QCoro::Task<DriverResult<LiveGroupBean>> LiveFacade::getLiveGroup(int groupIndex)
{
    return forward<LiveChannelDriver, LiveGroupBean>([groupIndex](LiveChannelDriver &s) {
        // The index is passed on as it came, with no range check at this level.
        return s.getLiveGroup(groupIndex);
    });
}

QCoro::Task<DriverResult<LiveListBean>> LiveFacade::getLiveList()
{
    return forward<LiveChannelDriver, LiveListBean>([](LiveChannelDriver &s) { return s.getLiveList(); });
}

// Audiobooks

QCoro::Task<DriverResult<QList<AudiobookLibraryBean>>> AudiobookFacade::getLibraries()
{
    return forward<AudiobookDriver, QList<AudiobookLibraryBean>>([](AudiobookDriver &s) { return s.getLibraries(); });
}

QCoro::Task<DriverResult<QList<AudiobookBean>>> AudiobookFacade::getBookList(QString libraryId, int page,
                                                                             AudiobookQuery query)
{
    // The whole query is copied into the lambda, so fields left unset reach the driver unset.
    return forward<AudiobookDriver, QList<AudiobookBean>>([libraryId, page, query](AudiobookDriver &s) {
        return s.getBookList(libraryId, page, query);
    });
}

QCoro::Task<DriverResult<QList<AudiobookShelfBean>>> AudiobookFacade::getPersonalizedShelves(QString libraryId)
{
    return forward<AudiobookDriver, QList<AudiobookShelfBean>>([libraryId](AudiobookDriver &s) {
        return s.getPersonalizedShelves(libraryId);
    });
}

QCoro::Task<DriverResult<AudiobookFilterBean>> AudiobookFacade::getFilterData(QString libraryId)
{
    return forward<AudiobookDriver, AudiobookFilterBean>([libraryId](AudiobookDriver &s) {
        return s.getFilterData(libraryId);
    });
}

QCoro::Task<DriverResult<QList<AudiobookBean>>> AudiobookFacade::searchAudiobooks(CancelTokenPtr cancel,
                                                                                  QString keyword)
{
    return forward<AudiobookDriver, QList<AudiobookBean>>([cancel, keyword](AudiobookDriver &s) {
        return s.searchAudiobooks(cancel, keyword);
    });
}

QCoro::Task<DriverResult<AudiobookDetailBean>> AudiobookFacade::startPlaySession(QString bookId)
{
    return forward<AudiobookDriver, AudiobookDetailBean>([bookId](AudiobookDriver &s) {
        return s.startPlaySession(bookId);
    });
}

void AudiobookFacade::syncProgress(PlayProgressReporter *reporter, QString playSessionId, double currentTime)
{
    // The driver is looked up only to test its kind; the temporary pointer lasts until the
    // condition is decided, and the reporter gets the library record instead. A null reporter
    // skips the lookup. `currentTime` is in seconds with fractions: 3723.5 stands for 1 h 2 min
    // 3.5 s.
    if (reporter && dynamic_cast<AudiobookDriver *>(driver().get()))
        reporter->syncProgress(m_library, std::move(playSessionId), currentTime);
}

void AudiobookFacade::syncProgressNow(PlayProgressReporter *reporter, QString playSessionId, double currentTime)
{
    // Passes the same test as the throttled call, so a null reporter or another kind of driver
    // drops even an immediate send without a word to the caller.
    if (reporter && dynamic_cast<AudiobookDriver *>(driver().get()))
        reporter->syncProgressNow(m_library, std::move(playSessionId), currentTime);
}
