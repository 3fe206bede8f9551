#include "player/cache/streamcache.h"
#include "player/cache/streamfetch.h"
#include "player/cache/mpdrewrite.h"

#include "core/http/httpclient.h"
#include "core/http/httpclientfactory.h"
#include "core/log/applogger.h"
#include "core/log/redact.h"
#include "core/async/background.h"

#include <QCoroTask>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTimer>

#include <sys/stat.h>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 kSocketHighWater = 512 * 1024;
constexpr qint64 kChunk = 256 * 1024;
constexpr int kMaxReaderRetries = 3;

QString randomToken()
{
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(words), sizeof words).toHex());
}

QByteArray reasonOf(int status)
{
    switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 416: return "Range Not Satisfiable";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "Status";
    }
}

// One Range header of a player.
struct ProxyRange
{
    enum class Kind { None, FromTo, From, Suffix, Invalid };
    Kind kind = Kind::None;
    qint64 a = 0;
    qint64 b = 0;

    static ProxyRange parse(const QByteArray &header)
    {
        ProxyRange r;
        QByteArray v = header.trimmed();
        if (v.isEmpty())
            return r;
        r.kind = Kind::Invalid;
        if (!v.toLower().startsWith("bytes="))
            return r;
        v = v.mid(6).trimmed();
        if (v.contains(',')) // several ranges: answered as one whole body
            return ProxyRange{};
        const qsizetype dash = v.indexOf('-');
        if (dash < 0)
            return r;
        bool okA = false, okB = false;
        const QByteArray left = v.left(dash).trimmed(), right = v.mid(dash + 1).trimmed();
        if (left.isEmpty()) {
            r.b = right.toLongLong(&okB);
            if (okB && r.b > 0)
                r.kind = Kind::Suffix;
            return r;
        }
        r.a = left.toLongLong(&okA);
        if (!okA || r.a < 0)
            return r;
        if (right.isEmpty()) {
            r.kind = Kind::From;
            return r;
        }
        r.b = right.toLongLong(&okB);
        if (okB && r.b >= r.a)
            r.kind = Kind::FromTo;
        return r;
    }

    // The inclusive span within a source of `length`, or none when unsatisfiable.
    std::optional<std::pair<qint64, qint64>> resolve(qint64 length) const
    {
        switch (kind) {
        case Kind::None:
        case Kind::Invalid:
            return length > 0 ? std::optional(std::pair{qint64(0), length - 1}) : std::nullopt;
        case Kind::FromTo:
            if (a >= length)
                return std::nullopt;
            return std::pair{a, std::min(b, length - 1)};
        case Kind::From:
            if (a >= length)
                return std::nullopt;
            return std::pair{a, length - 1};
        case Kind::Suffix:
            if (length <= 0)
                return std::nullopt;
            return std::pair{std::max<qint64>(0, length - b), length - 1};
        }
        return std::nullopt;
    }
    bool isRanged() const { return kind == Kind::FromTo || kind == Kind::From || kind == Kind::Suffix; }
};

struct ProxyRequest
{
    QByteArray method;
    QByteArray target;
    QByteArray version;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray header(const QByteArray &name) const
    {
        for (const auto &h : headers)
            if (h.first.compare(name, Qt::CaseInsensitive) == 0)
                return h.second;
        return {};
    }
};

class ProxyConnection;

// One answer in progress on a connection.
class Responder : public QObject
{
public:
    Responder(ProxyConnection *connection, CacheStream *stream, ProxyRequest request);
    ~Responder() override
    {
        if (m_stream)
            m_stream->removeReader();
    }
    virtual void start() = 0;

protected:
    QTcpSocket *socket() const;
    void writeHead(int status, const QList<QPair<QByteArray, QByteArray>> &headers);
    void done();
    void fail(); // the answer cannot go on: the connection ends

    ProxyConnection *m_connection;
    QPointer<CacheStream> m_stream;
    ProxyRequest m_request;
    bool m_head = false;
};

class ProxyConnection : public QObject
{
public:
    ProxyConnection(StreamCacheManager *manager, QTcpSocket *socket)
        : QObject(manager)
        , m_manager(manager)
        , m_socket(socket)
    {
        socket->setParent(this);
        m_idle.setSingleShot(true);
        m_idle.setInterval(manager->idleTimeoutMs());
        connect(&m_idle, &QTimer::timeout, this, [this] {
            if (!m_responder)
                closeNow();
        });
        connect(socket, &QTcpSocket::readyRead, this, &ProxyConnection::onReadyRead);
        connect(socket, &QTcpSocket::disconnected, this, [this] { closeNow(); });
        m_idle.start();
    }

    QTcpSocket *socket() const { return m_socket; }
    StreamCacheManager *manager() const { return m_manager; }
    void setCloseAfter() { m_closeAfter = true; }

    void responseDone()
    {
        if (m_responder) {
            m_responder->deleteLater();
            m_responder = nullptr;
        }
        if (m_closeAfter) {
            m_socket->disconnectFromHost();
            return;
        }
        m_idle.start();
        QTimer::singleShot(0, this, &ProxyConnection::onReadyRead);
    }

    void closeNow()
    {
        if (m_closed)
            return;
        m_closed = true;
        if (m_responder) {
            m_responder->deleteLater();
            m_responder = nullptr;
        }
        m_socket->abort();
        deleteLater();
    }

    void simple(int status, const QByteArray &body = {}, const QList<QPair<QByteArray, QByteArray>> &extra = {},
                bool close = false)
    {
        QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonOf(status) + "\r\n";
        for (const auto &h : extra)
            out += h.first + ": " + h.second + "\r\n";
        out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
        if (close)
            out += "Connection: close\r\n";
        out += "\r\n";
        out += body;
        m_socket->write(out);
        if (close) {
            m_closeAfter = true;
            m_socket->disconnectFromHost();
        } else {
            responseDone();
        }
    }

private:
    void onReadyRead();
    void dispatch(const ProxyRequest &request);

    StreamCacheManager *m_manager;
    QTcpSocket *m_socket;
    QByteArray m_buffer;
    QTimer m_idle;
    Responder *m_responder = nullptr;
    bool m_closeAfter = false;
    bool m_closed = false;
};

Responder::Responder(ProxyConnection *connection, CacheStream *stream, ProxyRequest request)
    : QObject(connection)
    , m_connection(connection)
    , m_stream(stream)
    , m_request(std::move(request))
    , m_head(m_request.method == "HEAD")
{
    if (stream)
        stream->addReader();
}

QTcpSocket *Responder::socket() const
{
    return m_connection->socket();
}

void Responder::writeHead(int status, const QList<QPair<QByteArray, QByteArray>> &headers)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonOf(status) + "\r\n";
    for (const auto &h : headers)
        out += h.first + ": " + h.second + "\r\n";
    out += "\r\n";
    socket()->write(out);
}

void Responder::done()
{
    m_connection->responseDone();
}

void Responder::fail()
{
    m_connection->closeNow();
}

// The headers of an origin's answer that reach the player.
QList<QPair<QByteArray, QByteArray>> passedHeaders(const StreamFetch &fetch)
{
    static const QByteArray names[] = {"Content-Type", "Content-Length", "Content-Range", "Accept-Ranges", "ETag",
                                       "Last-Modified"};
    QList<QPair<QByteArray, QByteArray>> out;
    for (const QByteArray &n : names) {
        const QByteArray v = fetch.header(n);
        if (!v.isEmpty())
            out << qMakePair(n, v);
    }
    return out;
}

// Straight from the origin at the player's pace; with `span` only the body of that span (a reader
// whose cache file could not be written any more goes on this way).
class PassResponder : public Responder
{
public:
    PassResponder(ProxyConnection *c, CacheStream *s, ProxyRequest r, std::optional<std::pair<qint64, qint64>> span = {})
        : Responder(c, s, std::move(r))
        , m_span(span)
    {
    }

    void start() override
    {
        if (!m_stream || m_stream->isDisposed()) {
            fail();
            return;
        }
        StreamFetch::Request up;
        up.url = m_stream->url();
        up.headers = m_stream->settings().headers;
        up.method = m_head ? "HEAD" : "GET";
        if (m_span) {
            up.first = m_span->first;
            up.last = m_span->second;
        } else {
            up.rawRange = m_request.header("Range").trimmed();
        }
        up.timeoutMs = m_connection->manager()->upstreamTimeoutMs();
        up.bufferLimit = std::max<qint64>(64 * 1024, std::min<qint64>(m_stream->settings().bufferLimit, 2 * 1024 * 1024));
        m_fetch = new StreamFetch(m_connection->manager()->http(), up, this);
        connect(m_fetch, &StreamFetch::headersReady, this, &PassResponder::onHeaders);
        connect(m_fetch, &StreamFetch::dataReady, this, &PassResponder::pump);
        connect(m_fetch, &StreamFetch::finished, this, &PassResponder::pump);
        connect(socket(), &QTcpSocket::bytesWritten, this, &PassResponder::pump);
        connect(m_stream, &CacheStream::disposed, this, [this] { fail(); });
        m_fetch->start();
    }

private:
    void onHeaders()
    {
        if (m_span) {
            if (m_fetch->status() != 206 || m_fetch->bodyStart() != m_span->first)
                fail();
            return;
        }
        QList<QPair<QByteArray, QByteArray>> headers = passedHeaders(*m_fetch);
        const bool framed = !m_fetch->header("Content-Length").isEmpty() || m_head;
        if (!framed) {
            headers << qMakePair(QByteArray("Connection"), QByteArray("close"));
            m_connection->setCloseAfter();
        }
        writeHead(m_fetch->status(), headers);
        m_sentHead = true;
        if (m_head) {
            m_finished = true;
            done();
        }
    }

    void pump()
    {
        if (m_finished || !m_fetch)
            return;
        if (m_fetch->state() == StreamFetch::State::Failed && !m_sentHead && !m_span) {
            m_finished = true;
            m_connection->simple(m_fetch->error().contains(u"timed out"_s) ? 504 : 502);
            return;
        }
        if (!m_sentHead && !m_span)
            return;
        while (socket()->bytesToWrite() < kSocketHighWater && m_fetch->bytesAvailable() > 0)
            socket()->write(m_fetch->read(kChunk));
        if (m_fetch->bytesAvailable() > 0 || m_fetch->isActive())
            return;
        m_finished = true;
        if (m_fetch->state() == StreamFetch::State::Failed)
            fail();
        else
            done();
    }

    QPointer<StreamFetch> m_fetch;
    std::optional<std::pair<qint64, qint64>> m_span;
    bool m_sentHead = false;
    bool m_finished = false;
};

// From the cache file where it holds the bytes, else from the stream's transfers.
class MediaResponder : public Responder
{
public:
    using Responder::Responder;

    void start() override
    {
        m_range = ProxyRange::parse(m_request.header("Range"));
        connect(m_stream, &CacheStream::dataChanged, this, &MediaResponder::step);
        connect(socket(), &QTcpSocket::bytesWritten, this, &MediaResponder::step);
        step();
    }

private:
    void toPassThrough(std::optional<std::pair<qint64, qint64>> span)
    {
        m_passed = true;
        disconnect(m_stream, nullptr, this, nullptr);
        disconnect(socket(), nullptr, this, nullptr);
        auto *pass = new PassResponder(m_connection, m_stream, m_request, span);
        pass->setParent(this);
        // The pass-through takes the answer over; it ends the connection's response itself.
        pass->start();
    }

    void step()
    {
        if (m_passed || m_finished)
            return;
        if (!m_stream || m_stream->isDisposed()) {
            m_finished = true;
            fail();
            return;
        }
        if (!m_stream->storesToDisk()) {
            toPassThrough(m_sentHead ? std::optional(std::pair{m_pos, m_end}) : std::nullopt);
            return;
        }
        if (!m_stream->hasMetadata()) {
            waitFor(m_range.kind == ProxyRange::Kind::From || m_range.kind == ProxyRange::Kind::FromTo ? m_range.a : 0);
            return;
        }
        if (!m_sentHead) {
            const qint64 length = *m_stream->totalBytes();
            const auto span = m_range.resolve(length);
            if (!span) {
                m_finished = true;
                m_connection->simple(416, {}, {{"Content-Range", "bytes */" + QByteArray::number(length)}});
                return;
            }
            m_pos = span->first;
            m_end = span->second;
            if (m_stream->storedRanges().runEnd(m_pos) == m_pos && !m_head) {
                // Nothing stored here: the answer waits for the origin's word on this range.
                StreamFetch *f = waitFor(m_pos);
                if (!f || f->state() == StreamFetch::State::Waiting)
                    return;
            }
            QList<QPair<QByteArray, QByteArray>> h;
            if (!m_stream->contentType().isEmpty())
                h << qMakePair(QByteArray("Content-Type"), m_stream->contentType());
            h << qMakePair(QByteArray("Accept-Ranges"), QByteArray("bytes"));
            h << qMakePair(QByteArray("Content-Length"), QByteArray::number(m_end - m_pos + 1));
            if (m_range.isRanged())
                h << qMakePair(QByteArray("Content-Range"), "bytes " + QByteArray::number(m_pos) + '-'
                                                                + QByteArray::number(m_end) + '/'
                                                                + QByteArray::number(length));
            if (!m_stream->etag().isEmpty())
                h << qMakePair(QByteArray("ETag"), m_stream->etag());
            if (!m_stream->lastModified().isEmpty())
                h << qMakePair(QByteArray("Last-Modified"), m_stream->lastModified());
            writeHead(m_range.isRanged() ? 206 : 200, h);
            m_sentHead = true;
            if (m_head) {
                m_finished = true;
                done();
                return;
            }
        }
        m_buffer.resize(kChunk);
        while (m_pos <= m_end && socket()->bytesToWrite() < kSocketHighWater) {
            const qint64 n = m_stream->readStored(m_pos, m_buffer.data(), std::min(kChunk, m_end - m_pos + 1));
            if (n <= 0)
                break;
            socket()->write(m_buffer.constData(), n);
            m_pos += n;
            m_retries = 0;
        }
        if (m_pos > m_end) {
            m_finished = true;
            done();
            return;
        }
        if (socket()->bytesToWrite() >= kSocketHighWater)
            return;
        waitFor(m_pos);
    }

    // Takes account of the end of the watched transfer, once: one that broke off (before its
    // answer, or with its body cut short) is tried again a few times, counted until bytes reach the
    // player again. False when the answer gave up.
    bool settleWatched()
    {
        if (!m_watched || m_watched->isActive())
            return true;
        StreamFetch *f = m_watched;
        m_watched = nullptr;
        disconnect(f, nullptr, this, nullptr);
        if (f->state() != StreamFetch::State::Failed || f->error() == u"cancelled"_s || ++m_retries <= kMaxReaderRetries)
            return true;
        m_finished = true;
        if (m_sentHead)
            fail();
        else
            m_connection->simple(f->error().contains(u"timed out"_s) ? 504 : 502);
        return false;
    }

    // The transfer that brings `pos`, watched for its end.
    StreamFetch *waitFor(qint64 pos)
    {
        // The stream tells of a transfer's end (dataChanged) before this reader hears of it, and
        // the next transfer is asked for here: the one that ended is accounted for first.
        if (!settleWatched())
            return nullptr;
        StreamFetch *f = m_stream->fetchFor(pos, m_end >= 0 ? std::optional(m_end) : std::nullopt);
        if (!f) {
            if (!m_stream->storesToDisk() || !m_stream->hasMetadata())
                QTimer::singleShot(0, this, &MediaResponder::step);
            return nullptr;
        }
        if (m_watched != f) {
            if (m_watched)
                disconnect(m_watched, nullptr, this, nullptr);
            m_watched = f;
            connect(f, &StreamFetch::headersReady, this, [this, f] { onFetchHeaders(f); });
            connect(f, &StreamFetch::finished, this, [this, f] { onFetchFinished(f); });
        }
        return f;
    }

    void onFetchHeaders(StreamFetch *f)
    {
        if (m_finished || m_passed)
            return;
        if (!f->isSuccess()) {
            // The origin's refusal (an expired token, a missing file) reaches the player as it is.
            m_finished = true;
            if (m_sentHead) {
                fail();
            } else {
                QList<QPair<QByteArray, QByteArray>> h;
                if (const QByteArray range = f->header("Content-Range"); !range.isEmpty())
                    h << qMakePair(QByteArray("Content-Range"), range);
                m_connection->simple(f->status(), {}, h);
            }
            return;
        }
        QTimer::singleShot(0, this, &MediaResponder::step);
    }

    void onFetchFinished(StreamFetch *f)
    {
        if (m_finished || m_passed)
            return;
        if (m_watched == f && !settleWatched())
            return;
        QTimer::singleShot(0, this, &MediaResponder::step);
    }

    ProxyRange m_range;
    QByteArray m_buffer; // kept between steps, so no fresh pages for every chunk
    QPointer<StreamFetch> m_watched;
    qint64 m_pos = 0;
    qint64 m_end = -1;
    int m_retries = 0;
    bool m_sentHead = false;
    bool m_finished = false;
    bool m_passed = false;
};

// Fetches a playlist and answers it with every URI turned into a stream of this proxy.
class PlaylistResponder : public Responder
{
public:
    using Responder::Responder;

    void start() override
    {
        QPointer<PlaylistResponder> self(this);
        QPointer<CacheStream> stream = m_stream;
        StreamCacheManager *manager = m_connection->manager();
        HttpClientFactory *http = manager->http();
        if (!http || !stream) {
            m_connection->simple(502);
            return;
        }
        HttpRequest req;
        req.url = stream->url().toString(QUrl::FullyEncoded);
        req.headers = stream->settings().headers;
        req.timeoutMs = manager->upstreamTimeoutMs();
        HttpClientPtr client = http->getClient();
        runInBackground([self, client, req]() -> QCoro::Task<> {
            auto sending = client->send(req);
            HttpResponse r = co_await std::move(sending);
            if (self)
                self->answer(r);
        });
    }

private:
    void answer(const HttpResponse &r)
    {
        if (!m_stream || m_stream->isDisposed()) {
            fail();
            return;
        }
        if (!r.status || !r.error.isEmpty()) {
            m_connection->simple(r.error.contains(u"timed out"_s) ? 504 : 502);
            return;
        }
        if (*r.status < 200 || *r.status >= 300) {
            m_connection->simple(*r.status);
            return;
        }
        if (r.body.size() > StreamCacheManager::kMaxPlaylistBytes) {
            m_connection->simple(502);
            return;
        }
        QByteArray body;
        QByteArray type = "application/vnd.apple.mpegurl";
        const QByteArray head = r.body.trimmed();
        if (head.startsWith('<') || head.startsWith("\xEF\xBB\xBF")) {
            StreamCacheManager *manager = m_connection->manager();
            QPointer<CacheStream> playlist = m_stream;
            MpdRewrite::Hooks hooks;
            hooks.media = [manager, playlist](const QString &upstream, bool isTemplate) {
                return manager->mountUrl(playlist, upstream, isTemplate);
            };
            hooks.manifest = [this, &r](const QUrl &upstream) {
                return QString::fromUtf8(local(r.url, upstream.toString(QUrl::FullyEncoded), true));
            };
            const MpdRewrite::Result mpd = MpdRewrite::rewrite(r.body, r.url, hooks);
            if (!mpd.ok) {
                AppLogger::warning(u"DASH清单无法读取: "_s + Redact::url(m_stream->url()) + u" "_s + mpd.error);
                m_connection->simple(502);
                return;
            }
            body = mpd.text;
            type = "application/dash+xml";
        } else if (head.startsWith("#EXTM3U")) {
            body = rewrite(r.body, r.url);
            // A live media playlist moves on: segments it no longer names go when nobody reads them.
            if (!r.body.contains("#EXT-X-ENDLIST") && !r.body.contains("#EXT-X-STREAM-INF"))
                m_connection->manager()->retireSegments(m_stream, m_children);
        } else {
            m_connection->simple(502);
            return;
        }
        QList<QPair<QByteArray, QByteArray>> h{{"Content-Type", type},
                                               {"Cache-Control", "no-cache"},
                                               {"Content-Length", QByteArray::number(body.size())}};
        writeHead(200, h);
        if (!m_head)
            socket()->write(body);
        done();
    }

    QByteArray local(const QUrl &base, const QString &uri, bool playlist)
    {
        const QUrl target = base.resolved(QUrl(uri));
        const QString scheme = target.scheme().toLower();
        if (scheme != u"http"_s && scheme != u"https"_s)
            return uri.toUtf8();
        CacheStream *child = m_connection->manager()->streamForPlaylistUri(
            m_stream, playlist || target.path().endsWith(u".m3u8"_s, Qt::CaseInsensitive) ? QUrl(u"p:"_s + target.toString())
                                                                                          : target);
        if (!child)
            return {};
        m_children << child;
        return child->localUrl().toEncoded();
    }

    QList<CacheStream *> m_children; // the streams the answer names

    QByteArray rewrite(const QByteArray &text, const QUrl &base)
    {
        static const QRegularExpression uriAttr(u"URI=\"([^\"]*)\""_s);
        QByteArray out;
        bool nextIsVariant = false;
        for (QByteArray line : text.split('\n')) {
            if (line.endsWith('\r'))
                line.chop(1);
            const QByteArray trimmed = line.trimmed();
            if (trimmed.isEmpty()) {
                out += '\n';
                continue;
            }
            if (trimmed.startsWith('#')) {
                QString l = QString::fromUtf8(trimmed);
                if (l.startsWith(u"#EXT-X-STREAM-INF"_s))
                    nextIsVariant = true;
                const bool variantTag = l.startsWith(u"#EXT-X-MEDIA"_s) || l.startsWith(u"#EXT-X-I-FRAME-STREAM-INF"_s);
                QString rebuilt;
                qsizetype at = 0;
                auto it = uriAttr.globalMatch(l);
                while (it.hasNext()) {
                    const auto m = it.next();
                    rebuilt += l.mid(at, m.capturedStart(1) - at);
                    rebuilt += QString::fromUtf8(local(base, m.captured(1), variantTag));
                    at = m.capturedEnd(1);
                }
                rebuilt += l.mid(at);
                out += rebuilt.toUtf8() + '\n';
                continue;
            }
            out += local(base, QString::fromUtf8(trimmed), nextIsVariant) + '\n';
            nextIsVariant = false;
        }
        return out;
    }
};

void ProxyConnection::onReadyRead()
{
    if (m_closed || m_responder)
        return;
    m_buffer += m_socket->readAll();
    const qsizetype endOfHead = m_buffer.indexOf("\r\n\r\n");
    if (endOfHead < 0) {
        if (m_buffer.size() > StreamCacheManager::kMaxHeaderBytes)
            simple(431, {}, {}, true);
        return;
    }
    if (endOfHead > StreamCacheManager::kMaxHeaderBytes) {
        simple(431, {}, {}, true);
        return;
    }
    m_idle.stop();
    const QByteArray head = m_buffer.left(endOfHead);
    m_buffer.remove(0, endOfHead + 4);
    const QList<QByteArray> lines = head.split('\n');
    ProxyRequest request;
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    if (first.size() != 3 || !first[2].startsWith("HTTP/1.")) {
        simple(400, {}, {}, true);
        return;
    }
    request.method = first[0];
    request.target = first[1];
    request.version = first[2];
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) {
            simple(400, {}, {}, true);
            return;
        }
        request.headers << qMakePair(line.left(colon).trimmed(), line.mid(colon + 1).trimmed());
    }
    // A body is never expected here; one announced is refused with the connection.
    if (!request.header("Content-Length").isEmpty() && request.header("Content-Length") != "0") {
        simple(request.method == "GET" || request.method == "HEAD" ? 400 : 405, {}, {{"Allow", "GET, HEAD"}}, true);
        return;
    }
    if (!request.header("Transfer-Encoding").isEmpty()) {
        simple(400, {}, {}, true);
        return;
    }
    if (request.version == "HTTP/1.0" || request.header("Connection").toLower().contains("close"))
        m_closeAfter = true;
    dispatch(request);
}

void ProxyConnection::dispatch(const ProxyRequest &request)
{
    // Only this machine's names for this port: a page that rebinds a name of its own gets nothing.
    if (!m_manager->isLocalHost(request.header("Host"))) {
        simple(403);
        return;
    }
    if (request.method != "GET" && request.method != "HEAD") {
        simple(405, {}, {{"Allow", "GET, HEAD"}});
        return;
    }
    const qsizetype query = request.target.indexOf('?');
    const QByteArray path = query < 0 ? request.target : request.target.left(query);
    const QList<QByteArray> parts = path.split('/');
    CacheStream *stream = nullptr;
    if (parts.value(1) == "t" && parts.size() >= 4) {
        // "/t/<token>/<name>": a manifest's segment address, or its template as the player filled it in
        const QByteArray prefix = "/t/" + parts[2] + '/';
        stream = m_manager->streamForMount(QString::fromLatin1(parts[2]), QString::fromLatin1(path.mid(prefix.size())));
        if (!stream || stream->isDisposed() || stream->kind() != CacheStream::Kind::Media) {
            simple(404);
            return;
        }
    } else {
        // "/s/<token>/<name>" or "/p/<token>/<name>"
        stream = parts.size() >= 3 ? m_manager->streamForToken(QString::fromLatin1(parts[2])) : nullptr;
        const bool wantsPlaylist = parts.value(1) == "p";
        if (!stream || stream->isDisposed() || (parts.value(1) != "s" && !wantsPlaylist)
            || wantsPlaylist != (stream->kind() == CacheStream::Kind::Playlist)) {
            simple(404);
            return;
        }
    }
    Responder *r = nullptr;
    if (stream->kind() == CacheStream::Kind::Playlist)
        r = new PlaylistResponder(this, stream, request);
    else if (!stream->storesToDisk())
        r = new PassResponder(this, stream, request);
    else
        r = new MediaResponder(this, stream, request);
    m_responder = r;
    r->start();
}

} // namespace

StreamCacheManager::StreamCacheManager(QString cacheDir, HttpClientFactory *http, QObject *parent)
    : QObject(parent)
    , m_cacheDir(std::move(cacheDir))
    , m_http(http)
{
    m_server.setMaxPendingConnections(64);
    if (!m_server.listen(QHostAddress::LocalHost, 0))
        AppLogger::error(u"缓存代理启动失败: "_s + m_server.errorString());
    connect(&m_server, &QTcpServer::newConnection, this, &StreamCacheManager::onConnection);
}

StreamCacheManager::~StreamCacheManager()
{
    dispose();
}

quint16 StreamCacheManager::port() const
{
    return m_server.serverPort();
}

QString StreamCacheManager::urlExtension(const QString &url)
{
    const QString path = QUrl(url).path();
    const qsizetype dot = path.lastIndexOf(u'.');
    if (dot < 0 || dot == path.size() - 1)
        return {};
    const QString ext = path.mid(dot);
    if (ext.size() >= 22 || ext.contains(u'/'))
        return {};
    return ext;
}

QString StreamCacheManager::cacheFileName(const QString &dir, const QString &url)
{
    const QByteArray digest = QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Sha256).toHex();
    return dir + u'/' + QString::fromLatin1(digest) + urlExtension(url);
}

bool StreamCacheManager::isLocalHost(const QByteArray &host) const
{
    const QByteArray h = host.trimmed().toLower();
    const QByteArray port = ':' + QByteArray::number(this->port());
    return h == "127.0.0.1" + port || h == "localhost" + port;
}

void StreamCacheManager::onConnection()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        if (m_disposed) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        new ProxyConnection(this, socket);
    }
}

CacheStream *StreamCacheManager::add(CacheStream::Kind kind, const QUrl &url, const QString &cacheFile,
                                     const StreamSettings &settings)
{
    if (m_disposed)
        return nullptr;
    QString token;
    do
        token = randomToken();
    while (m_byToken.contains(token));
    StreamSettings s = settings;
    if (m_cacheDir.isEmpty())
        s.storeToDisk = false;
    auto *stream = new CacheStream(this, kind, url, cacheFile, s, token);
    m_byToken.insert(token, stream);
    if (!m_cacheDir.isEmpty() && kind == CacheStream::Kind::Media)
        evict();
    return stream;
}

CacheStream *StreamCacheManager::createStream(const QUrl &url, const QString &cacheFile, const StreamSettings &settings)
{
    return add(CacheStream::Kind::Media, url, cacheFile, settings);
}

CacheStream *StreamCacheManager::registerPlaylist(const QUrl &url, const QString &cacheFile,
                                                  const StreamSettings &settings)
{
    return add(CacheStream::Kind::Playlist, url, cacheFile, settings);
}

CacheStream *StreamCacheManager::streamForPlaylistUri(CacheStream *playlist, const QUrl &target)
{
    Q_UNUSED(playlist);
    const bool isPlaylist = target.scheme() == u"p"_s;
    const QUrl url = isPlaylist ? QUrl(target.toString().mid(2)) : target;
    const QString key = (isPlaylist ? u"p:"_s : u"s:"_s) + url.toString(QUrl::FullyEncoded);
    if (CacheStream *known = m_playlistChildren.value(key); known && !known->isDisposed())
        return known;
    StreamSettings s;
    s.headers.clear();
    CacheStream *stream = add(isPlaylist ? CacheStream::Kind::Playlist : CacheStream::Kind::Media, url,
                              m_cacheDir.isEmpty() ? QString() : cacheFileName(m_cacheDir, url.toString()), s);
    if (!stream)
        return nullptr;
    m_playlistChildren.insert(key, stream);
    if (m_hook)
        m_hook(stream);
    return stream;
}

QString StreamCacheManager::mountUrl(CacheStream *playlist, const QString &upstream, bool isTemplate)
{
    if (m_disposed || !playlist)
        return {};
    const QString key = playlist->token() + u'\n' + (isTemplate ? u"t:"_s : u"f:"_s) + upstream;
    QString token = m_mountByAddress.value(key);
    if (token.isEmpty() || !m_mounts.contains(token)) {
        do
            token = randomToken();
        while (m_byToken.contains(token) || m_mounts.contains(token));
        SegmentMount mount;
        mount.playlist = playlist;
        mount.upstream = upstream;
        if (isTemplate)
            mount.identifiers = MpdRewrite::templateIdentifiers(upstream);
        QString plain = upstream;
        for (const QString &id : std::as_const(mount.identifiers))
            plain.remove(id);
        const QString ext = urlExtension(plain);
        mount.suffix = ext.contains(u'%') || ext.contains(u'$') ? QString() : ext;
        m_mounts.insert(token, mount);
        m_mountByAddress.insert(key, token);
    }
    const SegmentMount &mount = m_mounts[token];
    // The identifiers stay as written: the player fills them in.
    const QString name = mount.identifiers.isEmpty() ? u"media"_s : mount.identifiers.join(u'/');
    return u"http://127.0.0.1:%1/t/%2/"_s.arg(port()).arg(token) + name + mount.suffix;
}

CacheStream *StreamCacheManager::streamForMount(const QString &token, const QString &rest)
{
    const auto it = m_mounts.constFind(token);
    if (it == m_mounts.cend() || !it->playlist || it->playlist->isDisposed())
        return nullptr;
    const SegmentMount &mount = *it;
    QString address;
    if (mount.identifiers.isEmpty()) {
        if (rest != u"media"_s + mount.suffix)
            return nullptr;
        address = mount.upstream;
    } else {
        QStringList pattern;
        for (const QString &id : mount.identifiers)
            pattern << (id.startsWith(u"$RepresentationID"_s) ? u"(.+)"_s : u"([^/]+)"_s);
        const QRegularExpression re(QRegularExpression::anchoredPattern(
            pattern.join(u'/') + QRegularExpression::escape(mount.suffix)));
        const QRegularExpressionMatch m = re.match(rest);
        if (!m.hasMatch())
            return nullptr;
        QStringList values;
        for (int i = 1; i <= m.lastCapturedIndex(); ++i)
            values << m.captured(i);
        address = MpdRewrite::fillTemplate(mount.upstream, values);
        // What the player fills in stays within the template's origin.
        const QUrl filled(address), origin(MpdRewrite::fillTemplate(mount.upstream, QStringList(values.size(), u"0"_s)));
        if (filled.scheme() != origin.scheme() || filled.host() != origin.host() || filled.port() != origin.port())
            return nullptr;
    }
    const QUrl url(address);
    if (!url.isValid())
        return nullptr;
    return streamForPlaylistUri(mount.playlist, url);
}

void StreamCacheManager::retireSegments(CacheStream *playlist, const QList<CacheStream *> &named)
{
    if (!playlist)
        return;
    QList<QPointer<CacheStream>> &kept = m_liveSegments[playlist->token()];
    QList<QPointer<CacheStream>> next(named.cbegin(), named.cend());
    for (const QPointer<CacheStream> &old : std::as_const(kept)) {
        if (!old || old->isDisposed() || named.contains(old.data()))
            continue;
        if (old->readerCount() > 0)
            next << old; // looked at again with the next refresh
        else
            old->dispose();
    }
    next.removeIf([](const QPointer<CacheStream> &p) { return !p || p->isDisposed(); });
    kept = next;
}

QList<CacheStream *> StreamCacheManager::streams() const
{
    return m_byToken.values();
}

void StreamCacheManager::forget(CacheStream *stream)
{
    m_byToken.remove(stream->token());
    if (stream->kind() == CacheStream::Kind::Playlist) {
        m_liveSegments.remove(stream->token());
        for (auto it = m_mounts.begin(); it != m_mounts.end();)
            it = !it->playlist || it->playlist == stream ? m_mounts.erase(it) : std::next(it);
        const QString prefix = stream->token() + u'\n';
        for (auto it = m_mountByAddress.begin(); it != m_mountByAddress.end();)
            it = it.key().startsWith(prefix) ? m_mountByAddress.erase(it) : std::next(it);
    }
    for (auto it = m_playlistChildren.begin(); it != m_playlistChildren.end();)
        it = it.value() == stream ? m_playlistChildren.erase(it) : std::next(it);
}

void StreamCacheManager::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    m_hook = nullptr;
    const auto all = m_byToken.values();
    for (CacheStream *s : all)
        s->dispose();
    m_server.close();
    // Open player connections end with the proxy.
    for (QObject *child : children())
        if (auto *c = dynamic_cast<ProxyConnection *>(child))
            c->closeNow();
}

void StreamCacheManager::evict()
{
    if (m_cacheDir.isEmpty() || m_sizeLimit <= 0)
        return;
    QSet<QString> held;
    for (CacheStream *s : std::as_const(m_byToken))
        if (!s->isDisposed())
            held.insert(QFileInfo(s->cacheFile()).fileName());
    struct Entry
    {
        QString name;
        qint64 bytes;
        QDateTime used;
    };
    QList<Entry> entries;
    qint64 total = 0;
    const QDir dir(m_cacheDir);
    for (const QFileInfo &fi : dir.entryInfoList(QDir::Files | QDir::Hidden)) {
        if (fi.fileName().endsWith(u".idx"_s) || fi.fileName().endsWith(u".idx.new"_s))
            continue;
        struct stat st {};
        qint64 bytes = fi.size();
        if (::stat(QFile::encodeName(fi.filePath()).constData(), &st) == 0)
            bytes = qint64(st.st_blocks) * 512; // what a sparse file really takes
        const QFileInfo idx(fi.filePath() + u".idx"_s);
        entries << Entry{fi.fileName(), bytes, idx.exists() ? idx.lastModified() : fi.lastModified()};
        total += bytes;
    }
    if (total <= m_sizeLimit)
        return;
    std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) { return a.used < b.used; });
    for (const Entry &e : std::as_const(entries)) {
        if (total <= m_sizeLimit)
            break;
        if (held.contains(e.name))
            continue;
        QFile::remove(dir.filePath(e.name));
        QFile::remove(dir.filePath(e.name + u".idx"_s));
        total -= e.bytes;
    }
}

