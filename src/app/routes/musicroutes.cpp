#include "app/routes/musicroutes.h"

#include "app/router.h"
#include "core/db/databaseservice.h"
#include "core/settings/settingservice.h"
#include "library/driver/drivermanager.h"
#include "music/browse/musicdetailctrs.h"
#include "music/browse/musiclistctrs.h"
#include "music/browse/musicpagedeps.h"
#include "music/musicplayerservice.h"
#include "ui/shell/toastservice.h"

using namespace Qt::StringLiterals;

MusicRoutes musicRoutesOf(Router &router)
{
    Router *r = &router;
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
    if (MusicPlayerService *player = registry.lookup<MusicPlayerService>()) {
        deps.playList = [player](int index, QList<MusicBean> songs) { player->playMusicList(index, std::move(songs)); };
        deps.playSong = [player](MusicBean song) { player->playMusic(std::move(song)); };
    }
    if (ToastService *toast = registry.lookup<ToastService>())
        deps.toast = [toast](const QString &message) { toast->showToast(message); };
    return deps;
}

void registerMusicRoutes(Router &router)
{
    Router *r = &router;
    const auto page = [](const QString &file) { return QUrl(u"qrc:/Tavolen/Music/qml/"_s + file); };
    router.setPage(u"/album_list"_s, page(u"AlbumListPage.qml"_s));
    router.setPage(u"/artist_list"_s, page(u"ArtistListPage.qml"_s));
    router.setPage(u"/music_list"_s, page(u"MusicListPage.qml"_s));
    router.setPage(u"/album_detail"_s, page(u"AlbumDetailPage.qml"_s));
    router.setPage(u"/artist_detail"_s, page(u"ArtistDetailPage.qml"_s));
    router.setPage(u"/playlist"_s, page(u"PlaylistPage.qml"_s));

    const auto libraryOf = [](const RouteContext &ctx) { return qint64(ctx.args.value(u"libraryId"_s).toInt()); };
    const auto textOf = [](const RouteContext &ctx, const QString &key) { return ctx.args.value(key).toString(); };
    router.setBinding(u"/album_list"_s, [r, libraryOf, textOf](RouteContext &ctx) -> QObject * {
        return registerAlbumListCtr(ctx.registry, musicPageDeps(ctx.registry, *r), libraryOf(ctx),
                                    textOf(ctx, u"classifyId"_s), ctx.owner);
    });
    router.setBinding(u"/artist_list"_s, [r, libraryOf, textOf](RouteContext &ctx) -> QObject * {
        return registerArtistListCtr(ctx.registry, musicPageDeps(ctx.registry, *r), libraryOf(ctx),
                                     textOf(ctx, u"classifyId"_s), ctx.owner);
    });
    router.setBinding(u"/music_list"_s, [r, libraryOf, textOf](RouteContext &ctx) -> QObject * {
        return registerMusicListCtr(ctx.registry, musicPageDeps(ctx.registry, *r), libraryOf(ctx),
                                    textOf(ctx, u"classifyId"_s), ctx.owner);
    });
    router.setBinding(u"/album_detail"_s, [r, libraryOf, textOf](RouteContext &ctx) -> QObject * {
        return registerAlbumDetailCtr(ctx.registry, musicPageDeps(ctx.registry, *r), libraryOf(ctx),
                                      textOf(ctx, u"albumId"_s), ctx.owner);
    });
    router.setBinding(u"/artist_detail"_s, [r, libraryOf, textOf](RouteContext &ctx) -> QObject * {
        return registerArtistDetailCtr(ctx.registry, musicPageDeps(ctx.registry, *r), libraryOf(ctx),
                                       textOf(ctx, u"artistId"_s), ctx.owner);
    });
    router.setBinding(u"/playlist"_s, [r, libraryOf, textOf](RouteContext &ctx) -> QObject * {
        return registerPlaylistCtr(ctx.registry, musicPageDeps(ctx.registry, *r), libraryOf(ctx),
                                   textOf(ctx, u"playlistId"_s), ctx.owner);
    });
}
