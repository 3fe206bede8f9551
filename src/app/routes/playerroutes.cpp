/*
 * Ties the two player routes to their pages and to openers that hold a prepared controller. When a
 * route opens, its binding passes the route's owner to the opener's adopt and returns the result
 * as the page's controller.
 */
#include "app/routes/playerroutes.h"

#include "app/router.h"
#include "app/routes/routeopeners.h"
#include "player/liveplay/liveplayeropener.h"
#include "player/videoplay/videoplayopener.h"

using namespace Qt::StringLiterals;

void registerPlayerRoutes(Router &router, const RouteOpeners &openers)
{
    // The binding outlives this call, so it captures the opener's pointer by value and keeps no
    // reference to `openers`.
    VideoPlayOpener *opener = openers.videoPlay;
    router.setPage(u"/videoPlay"_s, QUrl(u"qrc:/Tavolen/Player/qml/VideoPlayPage.qml"_s));
    router.setBinding(u"/videoPlay"_s, [opener](RouteContext &ctx) -> QObject * { return opener->adopt(ctx.owner); });

    LivePlayerOpener *liveOpener = openers.livePlayer;
    // The page finds its controller as `controller`, like the video player's.
    router.setBinding(u"/livePlayer"_s,
                      [liveOpener](RouteContext &ctx) -> QObject * { return liveOpener->adopt(ctx.owner); });
    router.setPage(u"/livePlayer"_s, QUrl(u"qrc:/Tavolen/Player/qml/LivePlayerPage.qml"_s));
}
