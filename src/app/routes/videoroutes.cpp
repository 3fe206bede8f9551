/*
 * Ties the video detail route to its page and to the opener, whose adopt takes the route's owner
 * and returns the controller for the page.
 */
#include "app/routes/videoroutes.h"

#include "app/router.h"
#include "app/routes/routeopeners.h"
#include "pages/video/detail/videodetailopener.h"

using namespace Qt::StringLiterals;

void registerVideoRoutes(Router &router, const RouteOpeners &openers)
{
    VideoDetailOpener *detail = openers.videoDetail;
    router.setPage(u"/videoDetail"_s, QUrl(u"qrc:/Tavolen/Pages/qml/VideoDetailPage.qml"_s));
    router.setBinding(u"/videoDetail"_s, [detail](RouteContext &ctx) -> QObject * { return detail->adopt(ctx.owner); });
}
