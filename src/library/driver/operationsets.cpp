/*
 * Supplies the fallback bodies of the video, music, file, live channel and audiobook operation
 * sets, so a driver has to write only the operations its server offers. Each body ignores its
 * arguments, awaits nothing and ends in the same failure: code -1, cause Unknown, no data and the
 * translated default message. Callers therefore handle an operation a driver lacks through the
 * same path as one that failed.
 */
#include "library/driver/operationsets.h"

// The default answers: the plain failure.
#define PLAIN_FAIL(Type) co_return DriverResult<Type>::fail()

QCoro::Task<DriverResult<QList<CategoryBean>>> VideoDriver::getVideoLibraries()
{
    // The co_return inside the macro is what makes each of these functions a coroutine. The macro
    // takes a single argument, so a payload type with a comma of its own, such as a two-parameter
    // map, would need an alias first.
    PLAIN_FAIL(QList<CategoryBean>);
}
QCoro::Task<DriverResult<VideoBean>> VideoDriver::getVideoDetail(VideoBean)
{
    PLAIN_FAIL(VideoBean);
}
QCoro::Task<DriverResult<QList<FilterGroupBean>>> VideoDriver::getFilters(CategoryBean)
{
    PLAIN_FAIL(QList<FilterGroupBean>);
}
QCoro::Task<DriverResult<VideoPageBean>> VideoDriver::getVideoList(CategoryBean, int, FilterMap)
{
    // The result carries no page at all, which keeps it apart from a successful page with no
    // entries; success has to be checked before data is read.
    PLAIN_FAIL(VideoPageBean);
}
QCoro::Task<DriverResult<QList<VideoBean>>> VideoDriver::getLatestVideos(CategoryBean)
{
    PLAIN_FAIL(QList<VideoBean>);
}
QCoro::Task<DriverResult<QList<VideoBean>>> VideoDriver::searchVideo(CancelTokenPtr, QString)
{
    // The cancel token is not looked at, since no request is started that it could stop.
    PLAIN_FAIL(QList<VideoBean>);
}

QCoro::Task<DriverResult<QList<PlaylistBean>>> MusicDriver::getPlaylists(int, int)
{
    PLAIN_FAIL(QList<PlaylistBean>);
}
QCoro::Task<DriverResult<QList<ArtistBean>>> MusicDriver::getArtistList(std::optional<QString>, int, int, MusicQuery)
{
    PLAIN_FAIL(QList<ArtistBean>);
}
QCoro::Task<DriverResult<QList<ArtistBean>>> MusicDriver::getRandomArtists(std::optional<QString>, int, int)
{
    PLAIN_FAIL(QList<ArtistBean>);
}
QCoro::Task<DriverResult<QList<AlbumBean>>> MusicDriver::getAlbumList(int, int, MusicQuery)
{
    PLAIN_FAIL(QList<AlbumBean>);
}
QCoro::Task<DriverResult<QList<AlbumBean>>> MusicDriver::getRandomAlbums(std::optional<QString>, int, int)
{
    PLAIN_FAIL(QList<AlbumBean>);
}
QCoro::Task<DriverResult<QList<CategoryBean>>> MusicDriver::getMusicLibraries()
{
    PLAIN_FAIL(QList<CategoryBean>);
}
QCoro::Task<DriverResult<ArtistBean>> MusicDriver::getArtistDetail(QString)
{
    PLAIN_FAIL(ArtistBean);
}
QCoro::Task<DriverResult<PlaylistBean>> MusicDriver::getPlaylistDetail(QString)
{
    PLAIN_FAIL(PlaylistBean);
}
QCoro::Task<DriverResult<AlbumBean>> MusicDriver::getAlbumDetail(QString)
{
    PLAIN_FAIL(AlbumBean);
}
QCoro::Task<DriverResult<QList<MusicBean>>> MusicDriver::getMusicList(QString, int, int, QString, QString, MusicQuery)
{
    PLAIN_FAIL(QList<MusicBean>);
}
QCoro::Task<DriverResult<QList<MusicBean>>> MusicDriver::getMusicListByDate(std::optional<QString>, int, int)
{
    PLAIN_FAIL(QList<MusicBean>);
}
QCoro::Task<DriverResult<QList<MusicBean>>> MusicDriver::getRecentlyPlayed(std::optional<QString>, int, int)
{
    PLAIN_FAIL(QList<MusicBean>);
}
QCoro::Task<DriverResult<QList<MusicBean>>> MusicDriver::getRandomPlayList()
{
    PLAIN_FAIL(QList<MusicBean>);
}
QCoro::Task<DriverResult<MusicSearchResultBean>> MusicDriver::search(CancelTokenPtr, QString)
{
    PLAIN_FAIL(MusicSearchResultBean);
}
QCoro::Task<DriverResult<MusicBean>> MusicDriver::getMusicDetail(MusicBean)
{
    PLAIN_FAIL(MusicBean);
}

QCoro::Task<DriverResult<QList<FileItemBean>>> FileDriver::getFileList(int, QString)
{
    // A failure rather than an empty list, so that a missing listing is not taken for an empty
    // folder.
    PLAIN_FAIL(QList<FileItemBean>);
}
QCoro::Task<DriverResult<LiveListBean>> FileDriver::getLiveList(QString)
{
    PLAIN_FAIL(LiveListBean);
}
// Has the same name and parameter as VideoDriver::getVideoDetail(), so a class derived from both
// sets must override it or name the base in the call. The same holds for getMusicDetail() here and
// in MusicDriver.
QCoro::Task<DriverResult<VideoBean>> FileDriver::getVideoDetail(VideoBean)
{
    PLAIN_FAIL(VideoBean);
}
QCoro::Task<DriverResult<MusicBean>> FileDriver::getMusicDetail(MusicBean)
{
    PLAIN_FAIL(MusicBean);
}

QCoro::Task<DriverResult<QList<CategoryBean>>> LiveChannelDriver::getLiveGroups()
{
    PLAIN_FAIL(QList<CategoryBean>);
}
QCoro::Task<DriverResult<LiveGroupBean>> LiveChannelDriver::getLiveGroup(int)
{
    PLAIN_FAIL(LiveGroupBean);
}
QCoro::Task<DriverResult<LiveListBean>> LiveChannelDriver::getLiveList()
{
    // Takes no path, unlike FileDriver::getLiveList(), though both answer a LiveListBean.
    PLAIN_FAIL(LiveListBean);
}

QCoro::Task<DriverResult<QList<AudiobookLibraryBean>>> AudiobookDriver::getLibraries()
{
    PLAIN_FAIL(QList<AudiobookLibraryBean>);
}
QCoro::Task<DriverResult<QList<AudiobookBean>>> AudiobookDriver::getBookList(QString, int, AudiobookQuery)
{
    PLAIN_FAIL(QList<AudiobookBean>);
}
QCoro::Task<DriverResult<QList<AudiobookShelfBean>>> AudiobookDriver::getPersonalizedShelves(QString)
{
    PLAIN_FAIL(QList<AudiobookShelfBean>);
}
QCoro::Task<DriverResult<AudiobookFilterBean>> AudiobookDriver::getFilterData(QString)
{
    PLAIN_FAIL(AudiobookFilterBean);
}
QCoro::Task<DriverResult<QList<AudiobookBean>>> AudiobookDriver::searchAudiobooks(CancelTokenPtr, QString)
{
    PLAIN_FAIL(QList<AudiobookBean>);
}
QCoro::Task<DriverResult<AudiobookDetailBean>> AudiobookDriver::startPlaySession(QString)
{
    // No session data comes with this answer, so there is nothing to play from or to close
    // afterwards.
    PLAIN_FAIL(AudiobookDetailBean);
}
