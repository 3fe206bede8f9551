#pragma once

#include "library/driver/basedriver.h"
#include "library/records/librarybean.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

class HttpClientFactory;

// The steps that turn a play link into the address the engine opens: ".strm" files, redirects,
// catalogue play pages and the headers that travel with the address.
namespace PlayAddress {

// A ".strm" file's text is read up to this many bytes.
inline constexpr qint64 kMaxStrmBytes = 64 * 1024;

// Whether the link is a ".strm" file: the part before the first "?" ends in ".strm", any case.
bool isStrmUrl(const QString &url);
// Every library type reads ".strm" files here except Jellyfin and Emby, whose drivers do.
bool readsStrm(int libraryType);
// Jellyfin, Emby, WebDAV, AList, Quark and 115 links are followed through their redirects.
bool followsRedirects(int libraryType);
// Addresses an engine may be handed from a ".strm" file: http(s), rtsp, rtmp(s), udp, rtp.
bool isStreamTarget(const QString &url);
// The target a ".strm" text names: its first non-empty line, trimmed; none when that is no
// stream address (a local file, "javascript:" ...).
std::optional<QString> strmTarget(const QByteArray &text);

// The ".strm" step: a remote file is fetched with the driver's headers, a local one is read only
// for a local-folder library and only below its root. Answers the target, or `url` itself when
// the file cannot be had or names nothing playable (logged).
QCoro::Task<QString> resolveStrm(HttpClientFactory *http, HeaderMap headers, LibraryBean library, QString url);

// The headers that go with a play address. Quark and 115 links keep all driver headers; other
// links keep only "User-Agent" when they lie on another origin (scheme, host, port) than the
// library, and also on its own origin for Apple-CMS, Emby and Jellyfin.
HeaderMap reduceHeaders(const HeaderMap &headers, const LibraryBean &library, const QString &linkUrl);

} // namespace PlayAddress

// Turns a catalogue play page into a media address. Exactly one continuation runs, on the UI
// event loop, unless cancel() comes first.
class CmsPlayParser
{
public:
    using Success = std::function<void(const QString &address)>;
    using Failure = std::function<void(const QString &message)>;

    virtual ~CmsPlayParser() = default;
    virtual void parse(const QString &pageUrl, Success onSuccess, Failure onFailure) = 0;
    // The page closes: no continuation runs after this.
    virtual void cancel() = 0;
};
