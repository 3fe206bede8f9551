/*
 * Builds the dependencies of the music pages and binds their routes. Six routes have the same
 * shape, a library id plus one text argument, and go through bindMusicRoute, which passes both to
 * a register function. The play page takes no arguments and is bound by itself. The router is
 * reached through two small callbacks, so the music code does not need its type, but the router
 * must outlive them.
 */
#include "app/routes/musicroutes.h"

#include "app/router.h"
#include "core/db/databaseservice.h"
#include "core/settings/settingservice.h"
#include "library/driver/drivermanager.h"
#include "music/browse/musicdetailctrs.h"
#include "music/browse/musiclistctrs.h"
#include "music/browse/musicpagedeps.h"
#include "music/musicplayctr.h"
#include "music/musicplayerservice.h"
#include "ui/shell/toastservice.h"

#include <QJSEngine>

using namespace Qt::StringLiterals;

MusicRoutes musicRoutesOf(Router &router)
{
    Router *r = &router;
    // The current route is read at each call, not stored when the struct is made, so it follows
    // later navigation.
    return MusicRoutes{[r] { return r->currentRoute(); },
                       [r](const QString &route, const QVariantMap &args) { return r->push(route, args); }};
}

MusicPageDeps musicPageDeps(ServiceRegistry &registry, Router &router)
{
    MusicPageDeps deps;
    deps.database = registry.lookup<DatabaseService>();
    deps.settings = registry.lookup<SettingService>();
    deps.drivers = registry.lookup<DriverManager>();
    deps.routes = musicRoutesOf(router);
    // Without a player both play callbacks are left unset. With one they hold a plain pointer, so
    // the player has to outlive the page's controller.
    if (MusicPlayerService *player = registry.lookup<MusicPlayerService>()) {
        deps.playList = [player](int index, QList<MusicBean> songs) { player->playMusicList(index, std::move(songs)); };
        deps.playSong = [player](MusicBean song) { player->playMusic(std::move(song)); };
    }
    // Follows the same rule: no toast service, no callback.
    if (ToastService *toast = registry.lookup<ToastService>())
        deps.toast = [toast](const QString &message) { toast->showToast(message); };
    return deps;
}

namespace {

// Binds `route` to `make` (a register function of a music page controller), given the route's
// library id and its text argument `key`.
template<typename Make>
void bindMusicRoute(Router &router, const QString &route, const QString &key, Make make)
{
    Router *r = &router;
    // The dependencies are built when the binding runs, so services registered after the routes
    // are still found. `key` and `make` are copied in because they are needed after this function
    // returns.
    router.setBinding(route, [r, key, make](RouteContext &ctx) -> QObject * {
        // Opening "/album_detail" with libraryId 3 and albumId "a1" calls make with the registry,
        // the dependencies, 3, "a1" and the owner. The id is read as an int, the type checkArgs
        // stores, and then widened.
        return make(ctx.registry, musicPageDeps(ctx.registry, *r), qint64(ctx.args.value(u"libraryId"_s).toInt()),
                    ctx.args.value(key).toString(), ctx.owner);
    });
}

} // namespace

void registerMusicRoutes(Router &router)
{
    const auto page = [](const QString &file) { return QUrl(u"qrc:/Tavolen/Music/qml/"_s + file); };
    router.setPage(u"/album_list"_s, page(u"AlbumListPage.qml"_s));
    router.setPage(u"/artist_list"_s, page(u"ArtistListPage.qml"_s));
    router.setPage(u"/music_list"_s, page(u"MusicListPage.qml"_s));
    router.setPage(u"/album_detail"_s, page(u"AlbumDetailPage.qml"_s));
    router.setPage(u"/artist_detail"_s, page(u"ArtistDetailPage.qml"_s));
    router.setPage(u"/playlist"_s, page(u"PlaylistPage.qml"_s));
    router.setPage(u"/music_play"_s, page(u"MusicPlayPage.qml"_s));

    // The third value must be the name of the route's text argument in the route table. A wrong
    // name raises no error here: the controller would simply get an empty text.
    bindMusicRoute(router, u"/album_list"_s, u"classifyId"_s, &registerAlbumListCtr);
    bindMusicRoute(router, u"/artist_list"_s, u"classifyId"_s, &registerArtistListCtr);
    bindMusicRoute(router, u"/music_list"_s, u"classifyId"_s, &registerMusicListCtr);
    bindMusicRoute(router, u"/album_detail"_s, u"albumId"_s, &registerAlbumDetailCtr);
    bindMusicRoute(router, u"/artist_detail"_s, u"artistId"_s, &registerArtistDetailCtr);
    bindMusicRoute(router, u"/playlist"_s, u"playlistId"_s, &registerPlaylistCtr);

    // The play page's controller lives as long as the page; the music goes on after it.
    Router *r = &router;
    router.setBinding(u"/music_play"_s, [r](RouteContext &ctx) -> QObject * {
        // The tag holds the owner's number, "route#7" for owner 7, so each opening of the play
        // page has its own controller.
        auto *ctr = ctx.registry.registerService(
            std::make_unique<MusicPlayCtr>(ctx.registry.lookup<MusicPlayerService>(), musicRoutesOf(*r)),
            u"route#"_s + QString::number(ctx.owner), ctx.owner);
        // The registry deletes this controller, so QML's garbage collector must leave it alone.
        QJSEngine::setObjectOwnership(ctr, QJSEngine::CppOwnership);
        return ctr;
    });
}
