/*
 * Sets up the HTTP client and starts the header build on construction; the build adds fixed client
 * headers and, when the library's extend map holds a token, sends it both as Authorization and in
 * a cookie beside the account name.
 */
#include "drivers/media_server/feiniumoviedriver.h"

#include "core/json/jsonutil.h"

using namespace Qt::StringLiterals;

FeiNiuMovieDriver::FeiNiuMovieDriver(DriverContext context, DriverServices services)
    : HttpDriver(std::move(context), services)
{
    initHttpClient();
    startHeaderBuild();
}

QCoro::Task<HeaderMap> FeiNiuMovieDriver::buildHeaders()
{
    HeaderMap h = baseHeaders();
    const QJsonObject extend = library().extendMap();
    if (extend.contains(u"token"_s)) {
        const QString token = JsonUtil::toStr(extend.value(u"token"_s));
        h.insert(u"Authorization"_s, token);
        h.insert(u"Cookie"_s, u"Trim-MC-token="_s + token + u"; LastLoginUsername="_s + library().accountText());
    }
    h.insert(u"X-Trim-Client"_s, u"web"_s);
    h.insert(u"X-Trim-Client-Version"_s, u"608"_s);
    setHeaders(h);
    co_return h;
}
