/*
 * Answers a player's request in one of three ways: by passing the origin's answer on, by sending
 * bytes from the cache file and the stream's transfers, or by fetching a playlist and rewriting
 * its addresses. The first two are driven by signals and stop writing when the socket is full, to
 * go on once it has drained. A cached answer can turn into a passed-on one midway if the stream
 * stops storing to disk. Whether the head has gone out decides how a failure looks: before it the
 * player gets a status code, after it the connection is cut.
 */
#include "player/cache/proxyconnection.h"
#include "player/cache/streamcache.h"
#include "player/cache/streamfetch.h"
#include "player/cache/mpdrewrite.h"

#include "core/http/httpclient.h"
#include "core/http/httpclientfactory.h"
#include "core/log/applogger.h"
#include "core/log/redact.h"
#include "core/async/background.h"

#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace streamproxy {

// Headers outside this list stop here, among them those that describe the connection to the
// origin, such as Transfer-Encoding, which would be wrong on the player's connection.
QList<QPair<QByteArray, QByteArray>> passedHeaders(const StreamFetch &fetch)
{
    static const QByteArray names[] = {"Content-Type",  "Content-Length", "Content-Range",
                                       "Accept-Ranges", "ETag",           "Last-Modified"};
    QList<QPair<QByteArray, QByteArray>> out;
    for (const QByteArray &n : names) {
        const QByteArray v = fetch.header(n);
        if (!v.isEmpty())
            out << qMakePair(n, v);
    }
    return out;
}

namespace {

constexpr qint64 kRewriteSliceMs = 5;

// Straight from the origin at the player's pace; with `span` only the body of that span (a reader
// whose cache file could not be written any more goes on this way).
class PassResponder : public Responder
{
public:
    PassResponder(HttpConnection *c, StreamCacheManager *m, CacheStream *s, ProxyRequest r,
                  std::optional<std::pair<qint64, qint64>> span = {})
        : Responder(c, m, s, std::move(r))
        , m_span(span)
    {
    }

    // With a span, another responder has already sent the head and part of the body, so nothing
    // but the missing bytes may be written. Without one, the head is this responder's to send too.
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
            // With If-Range, an origin whose source has changed answers with the whole body
            // instead of a 206, and onHeaders then refuses it.
            up.ifRange = m_stream->ifRangeValidator();
        } else {
            // The player's own range goes to the origin unparsed, so the origin decides how to
            // answer it.
            up.rawRange = m_request.header("Range").trimmed();
        }
        up.timeoutMs = m_manager->upstreamTimeoutMs();
        up.pool = m_manager->upstreamPool();
        // Held between 64 KiB and 2 MiB: a setting of 1 KiB is raised to 64 KiB, and one of 10 MiB
        // is lowered to 2 MiB.
        up.bufferLimit = std::max<qint64>(64 * 1024,
                                          std::min<qint64>(m_stream->settings().bufferLimit, 2 * 1024 * 1024));
        m_fetch = new StreamFetch(m_manager->http(), up, this);
        connect(m_fetch, &StreamFetch::headersReady, this, &PassResponder::onHeaders);
        connect(m_fetch, &StreamFetch::dataReady, this, &PassResponder::pump);
        connect(m_fetch, &StreamFetch::finished, this, &PassResponder::pump);
        // When the socket is full, pump stops; this signal starts it again as the player takes its
        // bytes.
        connect(socket(), &QTcpSocket::bytesWritten, this, &PassResponder::pump);
        connect(m_stream, &CacheStream::disposed, this, [this] { fail(); });
        m_fetch->start();
    }

private:
    void onHeaders()
    {
        if (m_span) {
            // The player is in the middle of a body, so the continuation must begin at exactly the
            // byte it expects. A 200 would start again at byte 0 and corrupt the stream.
            if (m_fetch->status() != 206 || m_fetch->bodyStart() != m_span->first)
                fail();
            return;
        }
        QList<QPair<QByteArray, QByteArray>> headers = passedHeaders(*m_fetch);
        // Without a length, the player can recognise the end of the body only by the connection
        // closing. A HEAD answer has no body and needs neither.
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

    // Runs on new data, on the end of the transfer and on each drain of the socket, so it has to
    // cope with having nothing to do.
    void pump()
    {
        if (m_finished || !m_fetch)
            return;
        // Nothing has been sent yet, so the failure can still be told as a status: 504 for a
        // timeout, 502 for anything else.
        if (m_fetch->state() == StreamFetch::State::Failed && !m_sentHead && !m_span) {
            m_finished = true;
            m_connection->respond(m_fetch->error().contains(u"timed out"_s) ? 504 : 502);
            return;
        }
        if (!m_sentHead && !m_span)
            return;
        // The mark is tested before a chunk is written, so the socket can exceed 512 KiB by up to
        // one chunk of 256 KiB. What does not fit waits in the transfer's buffer.
        while (socket()->bytesToWrite() < kSocketHighWater && m_fetch->bytesAvailable() > 0)
            socket()->write(m_fetch->read(kChunk));
        // The transfer can end while its buffer still holds bytes, so the answer is over only when
        // both are exhausted.
        if (m_fetch->bytesAvailable() > 0 || m_fetch->isActive())
            return;
        m_finished = true;
        // With the head gone, cutting the connection is the one way left to show the player that
        // the body is incomplete.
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
        // Called directly as well, because the bytes may already be stored and then no signal
        // would come to begin the answer.
        step();
    }

private:
    // Hands the rest of the answer to a PassResponder. Both signals are disconnected first, or
    // step would go on writing to the same socket. The new responder is a child of this one and so
    // ends with it.
    void toPassThrough(std::optional<std::pair<qint64, qint64>> span)
    {
        m_passed = true;
        disconnect(m_stream, nullptr, this, nullptr);
        disconnect(socket(), nullptr, this, nullptr);
        auto *pass = new PassResponder(m_connection, m_manager, m_stream, m_request, span);
        pass->setParent(this);
        // The pass-through takes the answer over; it ends the connection's response itself.
        pass->start();
    }

    // One pass of the answer, run again whenever the stream or the socket reports a change. It
    // keeps its place in the member variables and checks the stream afresh each time: source
    // unchanged, still storing, length known, head sent, then as many body bytes as are at hand.
    void step()
    {
        if (m_passed || m_finished)
            return;
        if (!m_stream || m_stream->isDisposed() || (m_sentHead && m_stream->sourceGeneration() != m_generation)) {
            // An answer begun with the bytes of a source that has changed since cannot go on.
            m_finished = true;
            fail();
            return;
        }
        if (!m_stream->storesToDisk()) {
            // If the head promised bytes 0 to 999 and 400 have been sent, the pass-through fetches
            // 400 to 999. Before the head, it answers the original request from the start.
            toPassThrough(m_sentHead ? std::optional(std::pair{m_pos, m_end}) : std::nullopt);
            return;
        }
        if (!m_stream->hasMetadata()) {
            // The length is not known yet, and a suffix range cannot be placed without it, so that
            // case asks for byte 0 like a request without a range. The other two know their first
            // byte already.
            waitFor(m_range.kind == ProxyRange::Kind::From || m_range.kind == ProxyRange::Kind::FromTo ? m_range.a : 0);
            return;
        }
        if (!m_sentHead) {
            const qint64 length = *m_stream->totalBytes();
            const auto span = m_range.resolve(length);
            if (!span) {
                m_finished = true;
                m_connection->respond(416, {}, {{"Content-Range", "bytes */" + QByteArray::number(length)}});
                return;
            }
            m_pos = span->first;
            m_end = span->second;
            if (m_stream->storedRanges().runEnd(m_pos) == m_pos && !m_head) {
                // Nothing stored here: the answer waits for the origin's word on this range.
                StreamFetch *f = waitFor(m_pos);
                // Without an answer from the origin no head is written, so a refusal can still
                // reach the player with its own status. Once the transfer is past waiting, the
                // head can go out.
                if (!f || f->state() == StreamFetch::State::Waiting)
                    return;
            } else if (m_stream->needsCheck()) {
                // Bytes of an earlier viewing go out only once the origin has confirmed them.
                waitForCheck();
                return;
            }
            QList<QPair<QByteArray, QByteArray>> h;
            if (!m_stream->contentType().isEmpty())
                h << qMakePair(QByteArray("Content-Type"), m_stream->contentType());
            h << qMakePair(QByteArray("Accept-Ranges"), QByteArray("bytes"));
            // Both ends of the span are included: 100 to 199 is 100 bytes.
            h << qMakePair(QByteArray("Content-Length"), QByteArray::number(m_end - m_pos + 1));
            if (m_range.isRanged())
                h << qMakePair(QByteArray("Content-Range"), "bytes " + QByteArray::number(m_pos) + '-'
                                                                + QByteArray::number(m_end) + '/'
                                                                + QByteArray::number(length));
            if (!m_stream->etag().isEmpty())
                h << qMakePair(QByteArray("ETag"), m_stream->etag());
            if (!m_stream->lastModified().isEmpty())
                h << qMakePair(QByteArray("Last-Modified"), m_stream->lastModified());
            // An invalid range counts as no range, so it gets a 200 with the whole length.
            writeHead(m_range.isRanged() ? 206 : 200, h);
            m_sentHead = true;
            // Later passes compare against this number and stop if the source has been replaced
            // under the answer.
            m_generation = m_stream->sourceGeneration();
            if (m_head) {
                m_finished = true;
                done();
                return;
            }
        }
        m_buffer.resize(kChunk);
        while (m_pos <= m_end) {
            // Bytes the origin brought just now go out as they came (the connection sends what it
            // holds on the next turn of the event loop); the cache file holds the rest.
            if (const QByteArrayView fresh = m_stream->freshBytes(m_pos);
                !fresh.isEmpty() && socket()->bytesToWrite() < kFreshHighWater) {
                // Fresh data may reach beyond the requested range, and bytes past m_end would
                // break the Content-Length already sent.
                const qint64 n = std::min<qint64>(fresh.size(), m_end - m_pos + 1);
                socket()->write(fresh.data(), n);
                m_pos += n;
                m_retries = 0;
                continue;
            }
            // Reads from the file stop at the lower mark of 512 KiB, while fresh bytes may fill
            // the socket up to 2 MiB.
            if (socket()->bytesToWrite() >= kSocketHighWater)
                break;
            const qint64 n = m_stream->readStored(m_pos, m_buffer.data(), std::min(kChunk, m_end - m_pos + 1));
            // No stored byte could be read at this position; the code after the loop asks for a
            // transfer that brings it.
            if (n <= 0)
                break;
            socket()->write(m_buffer.constData(), n);
            m_pos += n;
            m_retries = 0;
        }
        m_stream->noteReaderAt(this, m_pos);
        if (m_pos > m_end) {
            m_finished = true;
            done();
            return;
        }
        // The player is behind, so no further transfer is requested; bytesWritten brings step back
        // when there is room.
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
        // Disconnected so that the same end cannot be counted a second time through
        // onFetchFinished.
        disconnect(f, nullptr, this, nullptr);
        // The order matters: the counter goes up only for a real failure, not for a success or a
        // cancellation. With a limit of 3, three failures in a row are retried and the fourth ends
        // the answer.
        if (f->state() != StreamFetch::State::Failed || f->error() == u"cancelled"_s
            || ++m_retries <= kMaxReaderRetries)
            return true;
        m_finished = true;
        if (m_sentHead)
            fail();
        else
            m_connection->respond(f->error().contains(u"timed out"_s) ? 504 : 502);
        return false;
    }

    // The transfer that brings `pos`, watched for its end.
    StreamFetch *waitFor(qint64 pos)
    {
        // The stream tells of a transfer's end (dataChanged) before this reader hears of it, and
        // the next transfer is asked for here: the one that ended is accounted for first.
        if (!settleWatched())
            return nullptr;
        m_stream->noteReaderAt(this, pos);
        // m_end is -1 until the range has been resolved, and the stream is then asked without an
        // end.
        StreamFetch *f = m_stream->fetchFor(pos, m_end >= 0 ? std::optional(m_end) : std::nullopt);
        if (!f) {
            // Storing has stopped or the metadata is gone, so step has to choose another way. It
            // runs from the event loop because step may itself be the caller.
            if (!m_stream->storesToDisk() || !m_stream->hasMetadata())
                QTimer::singleShot(0, this, &MediaResponder::step);
            return nullptr;
        }
        watch(f);
        return f;
    }

    // The stream's check of its source, watched like a transfer.
    void waitForCheck()
    {
        if (!settleWatched())
            return;
        // Three outcomes: a check is running and gets watched; none could be started though one is
        // still needed, which is a 502; or the matter is already settled and step can go on.
        if (StreamFetch *f = m_stream->checkSource()) {
            watch(f);
        } else if (m_stream->needsCheck()) {
            m_finished = true;
            m_connection->respond(502);
        } else {
            QTimer::singleShot(0, this, &MediaResponder::step);
        }
    }

    void watch(StreamFetch *f)
    {
        // step asks for the same transfer again and again while it runs; connecting each time
        // would make one signal fire the handlers repeatedly. A transfer that is replaced is
        // merely no longer watched, not cancelled.
        if (m_watched != f) {
            if (m_watched)
                disconnect(m_watched, nullptr, this, nullptr);
            m_watched = f;
            connect(f, &StreamFetch::headersReady, this, [this, f] { onFetchHeaders(f); });
            connect(f, &StreamFetch::finished, this, [this, f] { onFetchFinished(f); });
        }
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
                // On a 416 from the origin this header tells the player the length of the source.
                if (const QByteArray range = f->header("Content-Range"); !range.isEmpty())
                    h << qMakePair(QByteArray("Content-Range"), range);
                m_connection->respond(f->status(), {}, h);
            }
            return;
        }
        // Deferred to the next turn of the event loop, so that step does not run inside the
        // transfer's own signal.
        QTimer::singleShot(0, this, &MediaResponder::step);
    }

    void onFetchFinished(StreamFetch *f)
    {
        if (m_finished || m_passed)
            return;
        if (m_watched == f && !settleWatched())
            return;
        // A success needs this too: the transfer may have ended before m_end, and step then asks
        // for the next one.
        QTimer::singleShot(0, this, &MediaResponder::step);
    }

    ProxyRange m_range;
    QByteArray m_buffer; // kept between steps, so no fresh pages for every chunk
    QPointer<StreamFetch> m_watched;
    // The next byte to send, counted from the start of the source and not of the range.
    qint64 m_pos = 0;
    // The last byte to send, inclusive; -1 until the range has been resolved against the length.
    qint64 m_end = -1;
    int m_retries = 0;
    int m_generation = 0; // the stream's source generation that the sent head belongs to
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
        // The player may hang up during the request, which destroys this responder; the guarded
        // pointer lets the late response be dropped.
        QPointer<PlaylistResponder> self(this);
        QPointer<CacheStream> stream = m_stream;
        StreamCacheManager *manager = m_manager;
        HttpClientFactory *http = manager->http();
        if (!http || !stream) {
            m_connection->respond(502);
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
            m_connection->respond(r.error.contains(u"timed out"_s) ? 504 : 502);
            return;
        }
        // A refusal by the origin reaches the player with the origin's own status but without its
        // body.
        if (*r.status < 200 || *r.status >= 300) {
            m_connection->respond(*r.status);
            return;
        }
        if (r.body.size() > StreamCacheManager::kMaxPlaylistBytes) {
            m_connection->respond(502);
            return;
        }
        QByteArray body;
        QByteArray type = "application/vnd.apple.mpegurl";
        const QByteArray head = r.body.trimmed();
        // The body itself decides the format, not the address or the content type: an opening
        // angle bracket or a UTF-8 byte order mark is read as DASH, "#EXTM3U" as HLS, and anything
        // else is a 502.
        if (head.startsWith('<') || head.startsWith("\xEF\xBB\xBF")) {
            StreamCacheManager *manager = m_manager;
            QPointer<CacheStream> playlist = m_stream;
            MpdRewrite::Hooks hooks;
            // Media addresses are mounted instead of becoming streams here, because a template
            // stands for many segments that are not known until the player fills it in.
            hooks.media = [manager, playlist](const QString &upstream, bool isTemplate) {
                return manager->mountUrl(playlist, upstream, isTemplate);
            };
            // Capturing the response by reference holds because rewrite calls the hook before it
            // returns, while the response is still alive.
            hooks.manifest = [this, &r](const QUrl &upstream) {
                return QString::fromUtf8(local(r.url, upstream.toString(QUrl::FullyEncoded), true));
            };
            const MpdRewrite::Result mpd = MpdRewrite::rewrite(r.body, r.url, hooks);
            if (!mpd.ok) {
                AppLogger::warning(u"DASH清单无法读取: "_s + Redact::url(m_stream->url()) + u" "_s + mpd.error);
                m_connection->respond(502);
                return;
            }
            body = mpd.text;
            type = "application/dash+xml";
        } else if (head.startsWith("#EXTM3U")) {
            // A live media playlist moves on: segments it no longer names go when nobody reads them.
            m_live = !r.body.contains("#EXT-X-ENDLIST") && !r.body.contains("#EXT-X-STREAM-INF");
            // Copied into members because the rewriting may continue on later turns of the event
            // loop, after the response is gone.
            m_text = r.body;
            m_base = r.url;
            rewriteSome();
            return;
        } else {
            m_connection->respond(502);
            return;
        }
        send(body, type);
    }

    // A HEAD request gets the same headers, including the length the body would have, and no body.
    void send(const QByteArray &body, const QByteArray &type)
    {
        QList<QPair<QByteArray, QByteArray>> h{{"Content-Type", type},
                                               {"Cache-Control", "no-cache"},
                                               {"Content-Length", QByteArray::number(body.size())}};
        writeHead(200, h);
        if (!m_head)
            socket()->write(body);
        done();
    }

    // The playlist's lines in slices of a few milliseconds: a film of thousands of segments makes
    // as many streams, and the event loop runs between the slices.
    void rewriteSome()
    {
        // Checked for each slice, since the stream can be disposed while the event loop runs
        // between two of them.
        if (!m_stream || m_stream->isDisposed()) {
            fail();
            return;
        }
        QElapsedTimer slice;
        slice.start();
        // The position goes one past the end after the last line. For "a\nb", of size 3, the lines
        // start at 0 and 2, and the position then becomes 4. A text ending in a newline yields one
        // more, empty line.
        while (m_at <= m_text.size()) {
            qsizetype eol = m_text.indexOf('\n', m_at);
            if (eol < 0)
                eol = m_text.size();
            rewriteLine(m_text.mid(m_at, eol - m_at));
            m_at = eol + 1;
            // The clock is read after a line is done, so even a slow slice moves forward by at
            // least one line.
            if (m_at <= m_text.size() && slice.elapsed() >= kRewriteSliceMs) {
                QTimer::singleShot(0, this, [this] { rewriteSome(); });
                return;
            }
        }
        // Done after the last line, when m_children is complete; any earlier, streams that the
        // rest of the playlist still names would be missing from it.
        if (m_live)
            m_manager->retireSegments(m_stream, m_children);
        send(m_out, "application/vnd.apple.mpegurl");
    }

    // The address the player gets for one URI of the playlist. An address that is not http(s)
    // after resolving, such as a data URI, stays as written, and one for which no stream could be
    // made becomes empty.
    QByteArray local(const QUrl &base, const QString &uri, bool playlist)
    {
        const QUrl target = base.resolved(QUrl(uri));
        const QString scheme = target.scheme().toLower();
        if (scheme != u"http"_s && scheme != u"https"_s)
            return uri.toUtf8();
        // A playlist is passed with "p:" in front of its address, a segment without it. The ending
        // is tested on the path alone and in either case, so "live.M3U8?x=1" still counts as a
        // playlist.
        CacheStream *child = m_manager->streamForPlaylistUri(
            m_stream, playlist || target.path().endsWith(u".m3u8"_s, Qt::CaseInsensitive)
                          ? QUrl(u"p:"_s + target.toString())
                          : target);
        if (!child)
            return {};
        m_children << child;
        return child->localUrl().toEncoded();
    }

    QList<CacheStream *> m_children; // the streams the answer names
    QByteArray m_text, m_out;        // the origin's playlist, and what the player gets
    QUrl m_base;
    qsizetype m_at = 0; // the next line of m_text
    // Set by a stream tag and kept through blank lines and other tags until the next address line,
    // which is the playlist that the tag describes.
    bool m_nextIsVariant = false;
    // Set for a media playlist without an end tag. A master playlist has no end tag either and is
    // told apart by its stream tags.
    bool m_live = false;

    void rewriteLine(QByteArray line)
    {
        static const QRegularExpression uriAttr(u"URI=\"([^\"]*)\""_s);
        if (line.endsWith('\r'))
            line.chop(1);
        const QByteArray trimmed = line.trimmed();
        if (trimmed.isEmpty()) {
            m_out += '\n';
            return;
        }
        if (trimmed.startsWith('#')) {
            QString l = QString::fromUtf8(trimmed);
            if (l.startsWith(u"#EXT-X-STREAM-INF"_s))
                m_nextIsVariant = true;
            // These tags name a playlist in their own URI attribute, whereas keys and
            // initialization sections are ordinary files. "#EXT-X-MEDIA-SEQUENCE" matches the
            // first prefix too, but it has no URI to replace.
            const bool variantTag = l.startsWith(u"#EXT-X-MEDIA"_s) || l.startsWith(u"#EXT-X-I-FRAME-STREAM-INF"_s);
            QString rebuilt;
            qsizetype at = 0;
            auto it = uriAttr.globalMatch(l);
            while (it.hasNext()) {
                const auto m = it.next();
                // Copies up to the opening quote and later resumes at the closing one, so
                // everything around the address keeps its form, including further attributes of
                // the same tag.
                rebuilt += l.mid(at, m.capturedStart(1) - at);
                rebuilt += QString::fromUtf8(local(m_base, m.captured(1), variantTag));
                at = m.capturedEnd(1);
            }
            rebuilt += l.mid(at);
            m_out += rebuilt.toUtf8() + '\n';
            return;
        }
        m_out += local(m_base, QString::fromUtf8(trimmed), m_nextIsVariant) + '\n';
        // A stream tag covers a single address; without the reset, the addresses after it would be
        // taken for playlists as well.
        m_nextIsVariant = false;
    }
};

} // namespace

// The kind is tested first, so a playlist is fetched and rewritten whether or not its stream
// stores to disk. The stream must not be null, which serveRequest has checked. The storage test
// holds for the start only; MediaResponder repeats it while it runs.
Responder *makeResponder(HttpConnection *connection, StreamCacheManager *manager, CacheStream *stream,
                         const ProxyRequest &request)
{
    if (stream->kind() == CacheStream::Kind::Playlist)
        return new PlaylistResponder(connection, manager, stream, request);
    if (!stream->storesToDisk())
        return new PassResponder(connection, manager, stream, request);
    return new MediaResponder(connection, manager, stream, request);
}

} // namespace streamproxy
