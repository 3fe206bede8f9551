/*
 * Joins and judges the addresses of a parse on their parsed form, with isHttpAddress() as the test
 * the other two functions build on.
 */
#include "cmsparse/cmsparseaddress.h"

#include "library/files/filetypeutil.h"

#include <QUrl>

using namespace Qt::StringLiterals;

namespace CmsParseAddress {

bool isHttpAddress(const QString &url)
{
    const QUrl u(url, QUrl::StrictMode);
    const QString scheme = u.scheme().toLower();
    return u.isValid() && (scheme == u"http"_s || scheme == u"https"_s) && !u.host().isEmpty();
}

std::optional<QString> joinParseAddress(const QString &sourceUrl, const QString &pageUrl)
{
    if (!isHttpAddress(sourceUrl))
        return std::nullopt;
    // Encoding keeps a "&" or "#" of the page address inside the query value.
    const QString joined = sourceUrl.endsWith(u'=') ? sourceUrl + QString::fromLatin1(QUrl::toPercentEncoding(pageUrl))
                                                    : sourceUrl + pageUrl;
    const QUrl source(sourceUrl);
    const QUrl target(joined);
    if (!isHttpAddress(joined) || target.scheme().compare(source.scheme(), Qt::CaseInsensitive) != 0
        || target.host() != source.host() || target.port(-1) != source.port(-1)
        || target.userInfo() != source.userInfo())
        return std::nullopt;
    return joined;
}

bool isSniffedPlaylist(const QString &url)
{
    return isHttpAddress(url) && FileTypeUtil::urlExtension(url) == u".m3u8"_s;
}

} // namespace CmsParseAddress
