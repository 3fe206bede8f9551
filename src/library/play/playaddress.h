#pragma once

#include "library/driver/basedriver.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class HttpClientFactory;

// The ".strm" step of the play road: which links are ".strm" files and what their text names.
namespace PlayAddress {

// A ".strm" file's text is read up to this many bytes.
inline constexpr qint64 kMaxStrmBytes = 64 * 1024;

// Whether the link is a ".strm" file: the part before the first "?" ends in ".strm", any case.
bool isStrmUrl(const QString &url);
// Addresses an engine may be handed from a ".strm" file: http(s), rtsp, rtmp(s), udp, rtp.
bool isStreamTarget(const QString &url);
// The target a ".strm" text names: its first non-empty line, trimmed; none when that is no
// stream address (a local file, "javascript:" ...).
std::optional<QString> strmTarget(const QByteArray &text);

// The ".strm" step: a remote file is fetched with the driver's headers, a local one is read only
// below `localRoot` (the folder of a local-folder library; none for any other). Answers the
// target, or `url` itself when the file cannot be had or names nothing playable (logged).
QCoro::Task<QString> resolveStrm(HttpClientFactory *http, HeaderMap headers, std::optional<QString> localRoot,
                                 QString url);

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

// Carries the outcome of a catalogue page parse to the coroutine that waits for it.
class CmsParseWait : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    bool done = false;
    bool ok = false;
    QString text;
    void finish(bool success, const QString &value)
    {
        if (done)
            return;
        done = true;
        ok = success;
        text = value;
        Q_EMIT finished();
    }
Q_SIGNALS:
    void finished();
};
