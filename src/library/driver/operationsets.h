#pragma once

#include "core/http/canceltoken.h"
#include "library/driver/driverresult.h"
#include "library/records/audiobookbean.h"
#include "library/records/audiobookplaybean.h"
#include "library/records/categorybean.h"
#include "library/records/fileitembean.h"
#include "library/records/livelistbean.h"
#include "library/records/musicbean.h"
#include "library/records/videobean.h"

#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QPair>

#include <algorithm>
#include <QString>

#include <optional>

// The operation sets a driver may serve. Every operation a driver does not provide answers the
// plain failure (code -1, the translated "query_library_fail").

// Filter parameters of a list query, in the order the caller set them (they go out in that order).
class FilterMap
{
public:
    using Entry = QPair<QString, QString>;

    class const_iterator
    {
    public:
        explicit const_iterator(QList<Entry>::const_iterator it)
            : m_it(it)
        {
        }
        const QString &key() const { return m_it->first; }
        const QString &value() const { return m_it->second; }
        const Entry &operator*() const { return *m_it; }
        const_iterator &operator++()
        {
            ++m_it;
            return *this;
        }
        bool operator==(const const_iterator &o) const { return m_it == o.m_it; }
        bool operator!=(const const_iterator &o) const { return m_it != o.m_it; }

    private:
        QList<Entry>::const_iterator m_it;
    };

    // A key set again keeps its place and takes the new value.
    void insert(const QString &key, const QString &value)
    {
        for (Entry &e : m_entries)
            if (e.first == key) {
                e.second = value;
                return;
            }
        m_entries.append({key, value});
    }
    QString value(const QString &key) const
    {
        for (const Entry &e : m_entries)
            if (e.first == key)
                return e.second;
        return {};
    }
    bool contains(const QString &key) const
    {
        return std::any_of(m_entries.begin(), m_entries.end(), [&key](const Entry &e) { return e.first == key; });
    }
    bool isEmpty() const { return m_entries.isEmpty(); }
    qsizetype size() const { return m_entries.size(); }
    const_iterator begin() const { return const_iterator(m_entries.cbegin()); }
    const_iterator end() const { return const_iterator(m_entries.cend()); }
    bool operator==(const FilterMap &) const = default;

private:
    QList<Entry> m_entries;
};

class VideoDriver
{
public:
    virtual ~VideoDriver() = default;
    virtual QCoro::Task<DriverResult<QList<CategoryBean>>> getVideoLibraries();
    virtual QCoro::Task<DriverResult<VideoBean>> getVideoDetail(VideoBean video);
    virtual QCoro::Task<DriverResult<QList<FilterGroupBean>>> getFilters(CategoryBean category);
    virtual QCoro::Task<DriverResult<VideoPageBean>> getVideoList(CategoryBean category, int page,
                                                                  FilterMap filter = {});
    virtual QCoro::Task<DriverResult<QList<VideoBean>>> getLatestVideos(CategoryBean category);
    virtual QCoro::Task<DriverResult<QList<VideoBean>>> searchVideo(CancelTokenPtr cancel, QString keyword);
};

// Drivers whose servers answer an episode's play links at play time (the media servers, the 115
// drive). Others keep the links their detail request gave. Never fails: on an error the entry
// comes back as it went in, or (the 115 drive, whose detail links carry no address) without links.
class PlayLinkDriver
{
public:
    virtual ~PlayLinkDriver() = default;
    // `item` is the video the entry belongs to (some servers need its id and kind).
    virtual QCoro::Task<VideoPlayBean> getPlayLinks(VideoBean item, VideoPlayBean entry) = 0;
};

// Optional arguments of the music queries.
struct MusicQuery
{
    std::optional<QString> parentId;
    std::optional<QString> sortField;
    std::optional<QString> sortOrder;
    std::optional<QStringList> artistIds;
    std::optional<QString> albumId;
};

class MusicDriver
{
public:
    virtual ~MusicDriver() = default;
    virtual QCoro::Task<DriverResult<QList<PlaylistBean>>> getPlaylists(int page, int pageSize);
    virtual QCoro::Task<DriverResult<QList<ArtistBean>>> getArtistList(std::optional<QString> parentId, int page,
                                                                       int pageSize, MusicQuery query = {});
    virtual QCoro::Task<DriverResult<QList<ArtistBean>>> getRandomArtists(std::optional<QString> parentId, int page,
                                                                          int pageSize);
    virtual QCoro::Task<DriverResult<QList<AlbumBean>>> getAlbumList(int page, int pageSize, MusicQuery query = {});
    virtual QCoro::Task<DriverResult<QList<AlbumBean>>> getRandomAlbums(std::optional<QString> parentId, int page,
                                                                        int pageSize);
    virtual QCoro::Task<DriverResult<QList<CategoryBean>>> getMusicLibraries();
    virtual QCoro::Task<DriverResult<ArtistBean>> getArtistDetail(QString artistId);
    virtual QCoro::Task<DriverResult<PlaylistBean>> getPlaylistDetail(QString playlistId);
    virtual QCoro::Task<DriverResult<AlbumBean>> getAlbumDetail(QString albumId);
    virtual QCoro::Task<DriverResult<QList<MusicBean>>>
    getMusicList(QString filters, int page, int pageSize, QString sortField, QString sortOrder, MusicQuery query = {});
    virtual QCoro::Task<DriverResult<QList<MusicBean>>> getMusicListByDate(std::optional<QString> parentId, int page,
                                                                           int pageSize);
    virtual QCoro::Task<DriverResult<QList<MusicBean>>> getRecentlyPlayed(std::optional<QString> parentId, int page,
                                                                          int pageSize);
    virtual QCoro::Task<DriverResult<QList<MusicBean>>> getRandomPlayList();
    virtual QCoro::Task<DriverResult<MusicSearchResultBean>> search(CancelTokenPtr cancel, QString keyword);
    virtual QCoro::Task<DriverResult<MusicBean>> getMusicDetail(MusicBean music);
};

class FileDriver
{
public:
    virtual ~FileDriver() = default;
    // `path` ends in "/".
    virtual QCoro::Task<DriverResult<QList<FileItemBean>>> getFileList(int page, QString path);
    // Whether page 1 holds the whole folder (a later page is always empty).
    virtual bool listsWholeFolders() const { return false; }
    virtual QCoro::Task<DriverResult<LiveListBean>> getLiveList(QString filePath);
    // Details from the NFO files beside the video.
    virtual QCoro::Task<DriverResult<VideoBean>> getVideoDetail(VideoBean video);
    // The song with its stream address.
    virtual QCoro::Task<DriverResult<MusicBean>> getMusicDetail(MusicBean music);
};

class LiveChannelDriver
{
public:
    virtual ~LiveChannelDriver() = default;
    virtual QCoro::Task<DriverResult<QList<CategoryBean>>> getLiveGroups();
    virtual QCoro::Task<DriverResult<LiveGroupBean>> getLiveGroup(int groupIndex);
    virtual QCoro::Task<DriverResult<LiveListBean>> getLiveList();
};

// Optional arguments of the book list.
struct AudiobookQuery
{
    std::optional<QString> filter;
    std::optional<QString> sortField;
    std::optional<QString> sortOrder;
};

class AudiobookDriver
{
public:
    virtual ~AudiobookDriver() = default;
    virtual QCoro::Task<DriverResult<QList<AudiobookLibraryBean>>> getLibraries();
    virtual QCoro::Task<DriverResult<QList<AudiobookBean>>> getBookList(QString libraryId, int page,
                                                                        AudiobookQuery query = {});
    virtual QCoro::Task<DriverResult<QList<AudiobookShelfBean>>> getPersonalizedShelves(QString libraryId);
    virtual QCoro::Task<DriverResult<AudiobookFilterBean>> getFilterData(QString libraryId);
    virtual QCoro::Task<DriverResult<QList<AudiobookBean>>> searchAudiobooks(CancelTokenPtr cancel, QString keyword);
    virtual QCoro::Task<DriverResult<AudiobookDetailBean>> startPlaySession(QString bookId);
};
