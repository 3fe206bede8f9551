#pragma once

#include <QString>
#include <QVariantMap>

#include <functional>

// The named-route navigation the music pages open each other with: `push` opens a route with its
// arguments, `currentRoute` names the route on top. A route that is already on top is not opened
// again.
struct MusicRoutes
{
    std::function<QString()> currentRoute;
    std::function<bool(const QString &route, const QVariantMap &args)> push;

    // Opens `route` unless it is on top; answers whether it opened.
    bool open(const QString &route, const QVariantMap &args) const;
};

// Opens "/album_detail" {libraryId, albumId}. An empty id or "null" (a record without id) opens
// nothing; answers whether the page opened.
bool openAlbumDetail(const MusicRoutes &routes, const QString &albumId, qint64 libraryId);
// Opens "/artist_detail" {libraryId, artistId}; as openAlbumDetail.
bool openArtistDetail(const MusicRoutes &routes, const QString &artistId, qint64 libraryId);
