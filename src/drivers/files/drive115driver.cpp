#include "drivers/files/drive115driver.h"

#include "core/json/jsonutil.h"

using namespace Qt::StringLiterals;

Drive115Driver::Drive115Driver(DriverContext context, DriverServices services)
    : HttpDriver(std::move(context), services)
{
    initHttpClient(QString());
    startHeaderBuild();
}

QCoro::Task<HeaderMap> Drive115Driver::buildHeaders()
{
    if (!versionLookedUp) {
        // The version service of the drive comes with the file drivers; a stored one is used now.
        const QString stored = JsonUtil::getString(library().extendMap(), u"app_ver"_s);
        if (!stored.isEmpty())
            clientVersion = stored;
        versionLookedUp = true;
    }
    HeaderMap h;
    h.insert(u"User-Agent"_s, u"Mozilla/5.0 115Browser/"_s + clientVersion);
    const QString cookie = getCookie();
    if (!cookie.isEmpty())
        h.insert(u"Cookie"_s, cookie);
    setHeaders(h);
    co_return h;
}

bool Drive115Driver::saveSetCookies(const HttpResponse &response)
{
    const QList<QByteArray> values = response.headerValues("set-cookie");
    if (values.isEmpty())
        return false;
    const QString before = getCookie();
    const QString merged = mergeSetCookies(before, values);
    if (merged == before)
        return false;
    LibraryBean &lib = library();
    lib.account = merged;
    lib.password = QString();
    QJsonObject extend = lib.extendMap();
    extend.remove(u"cookie"_s);
    lib.setExtendMap(extend);
    HeaderMap h = headers();
    h.insert(u"Cookie"_s, merged);
    setHeaders(h);
    if (context().saveLibrary)
        context().saveLibrary(lib);
    startHeaderBuild();
    return true;
}
