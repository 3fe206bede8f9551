/*
 * Finds each host address from a compiled-in value and an environment variable that can replace
 * it. The three address getters share resolveHost(), which treats a variable that is unset, blank,
 * acceptable or unacceptable differently. Nothing is cached, so each call reads the environment
 * again.
 */
#include "core/update/ownhosts.h"

#include "core/log/applogger.h"

#include <QHostAddress>

using namespace Qt::StringLiterals;

#ifndef TAVOLEN_FILE_HOST_URL
#define TAVOLEN_FILE_HOST_URL ""
#endif
#ifndef TAVOLEN_SPONSOR_QR_URL
#define TAVOLEN_SPONSOR_QR_URL ""
#endif
#ifndef TAVOLEN_STATS_URL
#define TAVOLEN_STATS_URL ""
#endif
#ifndef TAVOLEN_BUILD_NUMBER
#define TAVOLEN_BUILD_NUMBER "0"
#endif

namespace OwnHosts {

namespace {

QString withoutTrailingSlash(QString text)
{
    // Loops because several slashes may end the text: "host//" becomes "host".
    while (text.endsWith(u'/'))
        text.chop(1);
    return text;
}

bool isLoopbackHost(const QString &host)
{
    if (host.compare(u"localhost"_s, Qt::CaseInsensitive) == 0)
        return true;
    // QHostAddress parses literal addresses and looks up no names, so a name that merely resolves
    // to a loopback address does not count.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

} // namespace

bool isLoopbackHttp(const QUrl &url)
{
    return url.isValid() && url.scheme() == u"http"_s && isLoopbackHost(url.host());
}

bool isHttpsOrLoopback(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    return url.scheme() == u"https"_s || isLoopbackHttp(url);
}

QString resolveHost(const char *variable, const QString &built)
{
    if (qEnvironmentVariableIsSet(variable)) {
        const QString value = qEnvironmentVariable(variable).trimmed();
        // Set but blank gives no address for this run, rather than falling back to the built
        // value.
        if (value.isEmpty())
            return {};
        // Strict parsing makes a malformed address invalid instead of mending it; such a value
        // falls through to the built one.
        if (isHttpsOrLoopback(QUrl(value, QUrl::StrictMode)))
            return withoutTrailingSlash(value);
        AppLogger::warning(QString::fromLatin1(variable) + u" 不是https或本机地址，已忽略"_s);
    }
    return withoutTrailingSlash(built);
}

QString fileHostUrl()
{
    return resolveHost("TAVOLEN_UPDATE_BASE_URL", QStringLiteral(TAVOLEN_FILE_HOST_URL));
}

QString sponsorQrUrl()
{
    return resolveHost("TAVOLEN_SPONSOR_QR_URL", QStringLiteral(TAVOLEN_SPONSOR_QR_URL));
}

QString statsUrl()
{
    return resolveHost("TAVOLEN_STATS_URL", QStringLiteral(TAVOLEN_STATS_URL));
}

QString buildNumberText()
{
    return QStringLiteral(TAVOLEN_BUILD_NUMBER);
}

} // namespace OwnHosts
