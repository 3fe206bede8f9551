/*
 * Turns a request to open an album or artist into a named route with its arguments, refusing ids
 * that are missing.
 */
#include "music/browse/musicopeners.h"

using namespace Qt::StringLiterals;

namespace {

bool openItem(const MusicRoutes &routes, const QString &route, const QString &idKey, const QString &id,
              qint64 libraryId)
{
    if (id.isEmpty() || id == u"null"_s)
        return false;
    return routes.open(route, {{u"libraryId"_s, libraryId}, {idKey, id}});
}

} // namespace

bool MusicRoutes::open(const QString &route, const QVariantMap &args) const
{
    // Only route names are compared, not arguments: with one album's page on top, another album is
    // refused too. Without currentRoute this check is skipped.
    if (!push || (currentRoute && currentRoute() == route))
        return false;
    return push(route, args);
}

bool openAlbumDetail(const MusicRoutes &routes, const QString &albumId, qint64 libraryId)
{
    return openItem(routes, u"/album_detail"_s, u"albumId"_s, albumId, libraryId);
}

bool openArtistDetail(const MusicRoutes &routes, const QString &artistId, qint64 libraryId)
{
    return openItem(routes, u"/artist_detail"_s, u"artistId"_s, artistId, libraryId);
}
