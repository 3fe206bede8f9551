/*
 * Replaces a ".strm" link by the stream address written in that file. resolveStrm gets the text
 * over HTTP or from disk, strmTarget picks the line, and isStreamTarget decides whether that line
 * may be played. Each failure ends with the original link as the answer, so callers cannot tell
 * failure from success by an empty result.
 */
#include "library/play/playaddress.h"

#include "core/http/httpclientfactory.h"
#include "core/log/applogger.h"
#include "core/log/redact.h"
#include "library/driver/httpdriver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace PlayAddress {

namespace {

QString readLocalStrm(const std::optional<QString> &localRoot, const QString &path)
{
    if (!localRoot) {
        AppLogger::error(u"strm链接获取失败 "_s + u"a local file of a remote library"_s);
        return {};
    }
    // Canonical paths have symlinks and ".." resolved, so the comparison below is about the real
    // places. They are empty when the file or folder does not exist.
    const QString root = QFileInfo(*localRoot).canonicalFilePath();
    const QString file = QFileInfo(path).canonicalFilePath();
    // The added slash makes the prefix end at a folder border: with root /media/lib, the file
    // /media/library/a.strm does not match.
    if (root.isEmpty() || file.isEmpty() || !file.startsWith(QDir(root).absolutePath() + u'/')) {
        AppLogger::error(u"strm链接获取失败 "_s + u"outside the library folder: "_s + path);
        return {};
    }
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        AppLogger::error(u"strm链接获取失败 "_s + f.errorString());
        return {};
    }
    if (f.size() > kMaxStrmBytes) {
        AppLogger::error(u"strm链接获取失败 "_s + u"file too large"_s);
        return {};
    }
    return QString::fromUtf8(f.read(kMaxStrmBytes));
}

} // namespace

bool isStrmUrl(const QString &url)
{
    // The query is cut off first, so "a.STRM?x=1" counts while "a.mp4?f=b.strm" does not.
    const QString path = url.section(u'?', 0, 0);
    return path.toLower().endsWith(u".strm"_s);
}

bool isStreamTarget(const QString &url)
{
    const QUrl u(url);
    if (!u.isValid() || u.host().isEmpty())
        return false;
    static const QStringList schemes{u"http"_s, u"https"_s, u"rtsp"_s, u"rtmp"_s, u"rtmps"_s, u"udp"_s, u"rtp"_s};
    return schemes.contains(u.scheme().toLower());
}

std::optional<QString> strmTarget(const QByteArray &text)
{
    for (const QString &line : QString::fromUtf8(text).split(u'\n')) {
        const QString t = line.trimmed();
        if (t.isEmpty())
            continue;
        if (isStreamTarget(t))
            return t;
        // Only the first non-empty line is looked at: when it is a comment or a local path, a
        // valid address further down is not used.
        return std::nullopt;
    }
    return std::nullopt;
}

QCoro::Task<QString> resolveStrm(HttpClientFactory *http, HeaderMap headers, std::optional<QString> localRoot,
                                 QString url)
{
    QByteArray text;
    if (url.startsWith(u"http"_s)) {
        HttpClientPtr client = http ? http->getClient() : nullptr;
        if (!client)
            co_return url;
        HttpRequest request;
        request.url = url;
        request.headers = headers;
        const HttpResponse answer = co_await client->send(request);
        if (!answer.valid || answer.status != 200) {
            AppLogger::error(u"strm链接获取失败 "_s + httpFailureText(answer));
            co_return url;
        }
        text = answer.body;
    } else {
        text = readLocalStrm(localRoot, url).toUtf8();
    }
    // Also covers a local file that could not be read, which readLocalStrm has logged and answered
    // with an empty text.
    if (text.trimmed().isEmpty())
        co_return url;
    const std::optional<QString> target = strmTarget(text);
    if (!target) {
        AppLogger::error(u"strm链接获取失败 "_s + u"no stream address in the file"_s);
        co_return url;
    }
    AppLogger::debug(u"真实链接："_s + Redact::url(*target));
    co_return *target;
}

} // namespace PlayAddress
