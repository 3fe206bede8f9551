#pragma once

#include "library/records/categorybean.h"
#include "core/http/canceltoken.h"
#include "library/records/musicbean.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <optional>

// How the music items of Emby and Jellyfin become the app's music records. Every reader answers
// none with `error` set for an entry of the wrong shape; the list operations leave such an entry
// out and keep the rest of the page.
namespace MediaBrowserMusic {

// What the readers need of their driver.
struct Context
{
    QString baseUrl;
    qint64 libraryId = 0;
    QString libraryName;
    bool emby = true;
    QString posterQuery;
    QString wideQuery;
    QString squareQuery;
};

// The optional arguments of the list builders; absent ones go out as bare keys or take the
// builder's default.
struct ListQuery
{
    std::optional<QString> parentId;
    std::optional<QString> sortBy;
    std::optional<QString> sortOrder;
    std::optional<QString> artistIds; // comma-separated
    std::optional<QString> searchTerm;
    CancelTokenPtr cancel;
};

// Where a song's cover comes from: its own Primary image, or (Jellyfin song lists) its album's.
enum class SongCover { Own, Album };

// The Primary image address of `itemId`: Emby's form (none without id or tag) or Jellyfin's
// (built from the values as they are).
std::optional<QString> primaryImage(const Context &context, const QString &itemId, const QString &tag,
                                    const QString &preset);

// An artist of an artist list or detail; the detail's child count goes to `musicSize` (Emby: 0
// without one; Jellyfin: unset).
std::optional<ArtistBean> readArtist(const QJsonValue &entry, const Context &context, QString *error);
ArtistBean readArtistDetail(const QJsonObject &item, const Context &context);
// An album: Emby's cover is the square "PrimaryImageItemId" image, Jellyfin's the album's own poster.
std::optional<AlbumBean> readAlbum(const QJsonValue &entry, const Context &context, QString *error);
// A song; its lyrics are the "Extradata" of the first media source's last "Lyrics" stream.
std::optional<MusicBean> readSong(const QJsonValue &entry, const Context &context, SongCover cover, QString *error);
// A playlist; `withOverview` fills the overview from "Overview" (Emby's playlist detail).
std::optional<PlaylistBean> readPlaylist(const QJsonValue &entry, const Context &context, bool withOverview,
                                         QString *error);
// A view of the views answer: none without `error` for a view that does not hold music.
std::optional<CategoryBean> readMusicView(const QJsonValue &entry, const Context &context, QString *error);

// The "ArtistItems" of an item: unset without the key, one artist per entry (names and ids the
// empty text when missing).
std::optional<QList<ArtistBean>> readArtistItems(const QJsonObject &item, qint64 libraryId, QString *error);

// The file extension of an Emby stream address: the first part of "Container" ("strm" plays as
// ".flac"); empty when the source names no container.
QString streamExtension(const QJsonValue &container);

// The LRC text of a subtitle stream's timed events: the title, artist, album, maker and offset
// lines, then one line per event; no final newline. None with `error` for an event without a start.
std::optional<QString> lrcText(const MusicBean &song, const QJsonArray &events, QString *error);

} // namespace MediaBrowserMusic
