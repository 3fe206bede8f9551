/*
 * One credential test serves both public functions. For a cover it runs only after a strict
 * http(s) check, and the disk is looked at only when it finds something, so a plain address costs
 * no file access.
 */
#include "music/mediaartaddress.h"

#include "core/log/redact.h"
#include "ui/images/imagecacheservice.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <QUrlQuery>

using namespace Qt::StringLiterals;

namespace {

bool isHttp(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"http"_s || scheme == u"https"_s) && !url.host().isEmpty();
}

bool carriesCredential(const QUrl &url)
{
    if (!url.userInfo().isEmpty())
        return true;
    const QUrlQuery query(url);
    // Keys are compared fully decoded, so api%5Fkey is tested as api_key.
    const auto items = query.queryItems(QUrl::FullyDecoded);
    return std::any_of(items.cbegin(), items.cend(),
                       [](const auto &item) { return Redact::isSecretQueryKey(item.first); });
}

} // namespace

bool addressCarriesCredential(const QString &address)
{
    return carriesCredential(QUrl(address.trimmed()));
}

QString mediaControlsArtUrl(const QString &cover, ImageCacheService *images)
{
    const QString trimmed = cover.trimmed();
    if (trimmed.isEmpty())
        return {};
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!isHttp(url))
        return {};
    if (!carriesCredential(url))
        return trimmed;
    if (!images)
        return {};
    const QString dir = images->diskCacheDir();
    if (dir.isEmpty())
        return {};
    // The file name comes from the trimmed address, credential included, so it must be the same
    // text the picture was stored under.
    const QFileInfo stored(QDir(dir).filePath(ImageCacheService::diskFileName(trimmed)));
    // A zero-byte file counts as no picture.
    if (!stored.isFile() || stored.size() == 0)
        return {};
    return QUrl::fromLocalFile(stored.absoluteFilePath()).toString(QUrl::FullyEncoded);
}
