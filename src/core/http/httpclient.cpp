#include "core/http/httpclient.h"

#include "core/http/bufferedsockets.h"

#include "core/http/gzipbody.h"
#include "core/http/httpclientfactory.h"

#include <QCoroNetworkReply>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QSslError>

#include <limits>

using namespace Qt::StringLiterals;

bool breaksTheHeaderBlock(const QString &text)
{
    return text.contains(u'\r') || text.contains(u'\n') || text.contains(QChar(0));
}

namespace {

// The error text of a request its caller gave up on: the reason the caller named, if any.
QString cancelledError(const CancelToken &token)
{
    return token.reason().isEmpty() ? QStringLiteral("cancelled") : token.reason();
}

// Cookies are the drivers' own business (the cookie drives keep them in the library record):
// a shared jar would hand one library's session to another library on the same server.
class NoCookies : public QNetworkCookieJar
{
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    bool setCookiesFromUrl(const QList<QNetworkCookie> &, const QUrl &) override { return false; }
    QList<QNetworkCookie> cookiesForUrl(const QUrl &) const override { return {}; }
};

bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Qt turns an error status (404, 500 ...) into a reply error of its own; that is an answer, not a
// failed transfer. Everything else (a reset, a body cut short, a broken chunk) is.
bool isStatusError(QNetworkReply::NetworkError e)
{
    return e == QNetworkReply::ProxyAuthenticationRequiredError || e == QNetworkReply::ProtocolInvalidOperationError
           || (e >= QNetworkReply::ContentAccessDenied && e <= QNetworkReply::UnknownContentError)
           || (e >= QNetworkReply::InternalServerError && e <= QNetworkReply::UnknownServerError);
}

// Qt ends a reply without an error when the connection closes while the body is read, as if
// the close ended a body of unknown length. Where the length is known, count: the bytes that
// never came, or none. (Qt drops Content-Length from an answer it decompresses; `received`
// counts a body as sent, before an inflation of ours.)
std::optional<qint64> missingBodyBytes(const HttpRequest &request, const HttpResponse &r, qint64 received)
{
    if (request.headersOnly || request.method == "HEAD" || !r.status || *r.status < 200 || *r.status == 204
        || *r.status == 304)
        return std::nullopt;
    bool known = false;
    const qint64 length = r.header("content-length").trimmed().toLongLong(&known);
    if (!known || length <= received)
        return std::nullopt;
    return length - received;
}

// With a body sink: what the reply may hold unread while the sink is full, and the pieces the sink
// is handed.
constexpr qint64 kSinkReadBuffer = 256 * 1024;
constexpr qint64 kSinkPiece = 64 * 1024;

// Holds what Qt reads ahead of the caller to kSinkReadBuffer. Qt's transfer takes the limit only
// once it has begun (before that it is dropped): a reply that starts at once (see sendOnce) has it
// from the start, any other one from its headers on.
void limitReadAhead(QNetworkReply *reply)
{
    reply->setReadBufferSize(kSinkReadBuffer);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply,
                     [reply] { reply->setReadBufferSize(kSinkReadBuffer); });
}

// Redirects are followed by hand (the credential rules), never by Qt.
QNetworkRequest networkRequest(const QUrl &url, const QMap<QString, QString> &headers, int timeoutMs, bool http2)
{
    QNetworkRequest req(url);
    req.setTransferTimeout(timeoutMs);
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    req.setAttribute(QNetworkRequest::Http2AllowedAttribute, http2);
    for (auto it = headers.begin(); it != headers.end(); ++it)
        req.setRawHeader(it.key().toUtf8(), it.value().toUtf8());
    return req;
}

} // namespace

QByteArray HttpResponse::header(const QByteArray &name) const
{
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

QList<QByteArray> HttpResponse::headerValues(const QByteArray &name) const
{
    QList<QByteArray> out;
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            out << h.second;
    return out;
}

HttpClient::HttpClient(HttpClientFactory *factory, QString baseUrl, bool verifyCertificates, bool http2)
    : m_factory(factory)
    , m_baseUrl(std::move(baseUrl))
    , m_verify(verifyCertificates)
    , m_http2(http2)
    , m_manager(std::make_unique<QNetworkAccessManager>())
{
    m_manager->setCookieJar(new NoCookies(m_manager.get()));
    m_manager->setProxyFactory(new BufferedSockets);
    m_manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

HttpClient::~HttpClient()
{
    closeAll();
}

void HttpClient::closeAll()
{
    m_closed = true;
    const auto replies = m_inFlight;
    for (QNetworkReply *r : replies)
        r->abort();
}

QUrl HttpClient::resolve(const QString &url, const QueryItems &query) const
{
    QString full = url;
    if (!url.startsWith(u"http://"_s, Qt::CaseInsensitive) && !url.startsWith(u"https://"_s, Qt::CaseInsensitive)) {
        QString base = m_baseUrl;
        while (base.endsWith(u'/'))
            base.chop(1);
        QString path = url;
        while (path.startsWith(u'/'))
            path.remove(0, 1);
        full = path.isEmpty() ? base : base + u'/' + path;
    }
    if (!query.isEmpty()) {
        QStringList parts;
        for (const auto &[key, value] : query) {
            QString part = QString::fromLatin1(QUrl::toPercentEncoding(key));
            if (value)
                part += u'=' + QString::fromLatin1(QUrl::toPercentEncoding(*value));
            parts << part;
        }
        full += (full.contains(u'?') ? u'&' : u'?') + parts.join(u'&');
    }
    return QUrl::fromEncoded(full.toUtf8());
}

QString HttpClient::timeoutError(int timeoutMs)
{
    return u"timed out: no data for %1 ms"_s.arg(timeoutMs);
}

QString HttpClient::bodyTooLargeError(qint64 maxBodyBytes)
{
    return u"the body is larger than %1 bytes"_s.arg(maxBodyBytes);
}

QCoro::Task<HttpResponse> HttpClient::send(HttpRequest request)
{
    auto self = shared_from_this(); // a client closed by the factory lives until its requests end
    QUrl url = resolve(request.url, request.query);
    QMap<QString, QString> headers = request.headers;
    for (auto it = headers.cbegin(); it != headers.cend(); ++it) {
        if (breaksTheHeaderBlock(it.key()) || breaksTheHeaderBlock(it.value())) {
            HttpResponse refused;
            refused.url = url;
            refused.error = u"a request header holds CR, LF or NUL; nothing was sent"_s;
            co_return refused;
        }
    }
    for (int hop = 0;; ++hop) {
        HttpResponse r = co_await sendOnce(request, url, headers);
        const bool accepted = request.acceptBelow ? (r.status && *r.status < *request.acceptBelow)
                                                  : (r.status && *r.status >= 200 && *r.status < 400);
        r.valid = r.error.isEmpty() && accepted;
        if (!r.error.isEmpty() || !request.followRedirects || !r.status || !isRedirect(*r.status))
            co_return r;
        const QByteArray location = r.header("location").trimmed();
        if (location.isEmpty())
            co_return r;
        QString refused;
        const std::optional<QUrl> next = HttpClientFactory::redirectTarget(url, location, headers, &refused);
        if (!next) {
            r.error = refused;
            r.valid = false;
            co_return r;
        }
        if (hop >= HttpClientFactory::kMaxRedirects) {
            r.error = u"too many redirects"_s;
            r.valid = false;
            co_return r;
        }
        if (*r.status == 303 || ((*r.status == 301 || *r.status == 302) && request.method == "POST")) {
            request.method = "GET";
            request.body.clear();
            headers.remove(u"Content-Type"_s);
        }
        url = *next;
    }
}

QNetworkReply *HttpClient::openStream(const QByteArray &method, const QUrl &url, const QMap<QString, QString> &headers,
                                      int timeoutMs)
{
    if (m_closed)
        return nullptr;
    for (auto it = headers.cbegin(); it != headers.cend(); ++it)
        if (breaksTheHeaderBlock(it.key()) || breaksTheHeaderBlock(it.value()))
            return nullptr;
    const QString host = HttpClientFactory::hostKey(url);
    const bool tryHttp2 = m_http2 && url.scheme() == u"https"_s && !m_factory->isHttp1Only(host);
    QNetworkReply *reply = m_manager->sendCustomRequest(networkRequest(url, headers, timeoutMs, tryHttp2), method);
    if (!m_verify)
        QObject::connect(reply, &QNetworkReply::sslErrors, reply,
                         [reply](const QList<QSslError> &) { reply->ignoreSslErrors(); });
    if (tryHttp2) {
        QPointer<HttpClientFactory> factory(m_factory);
        QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, factory, host] {
            if (factory && reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()
                && !reply->attribute(QNetworkRequest::Http2WasUsedAttribute).toBool())
                factory->markHttp1Only(host);
        });
    }
    return reply;
}

QCoro::Task<HttpResponse> HttpClient::sendOnce(const HttpRequest &request, const QUrl &url,
                                               const QMap<QString, QString> &headers)
{
    HttpResponse r;
    r.url = url;
    if (m_closed) {
        r.error = u"client closed"_s;
        co_return r;
    }
    if (request.cancel && request.cancel->isCancelled()) {
        r.error = cancelledError(*request.cancel);
        co_return r;
    }
    const int timeoutMs = request.timeoutMs.value_or(HttpClientFactory::kTimeoutMs);
    const QString host = HttpClientFactory::hostKey(url);
    const bool tryHttp2 = m_http2 && url.scheme() == u"https"_s && !m_factory->isHttp1Only(host);
    // A GET or HEAD without a body goes without an upload device: Qt then starts the transfer at
    // once (with one, only from the event loop), so the read buffer limit set below reaches its
    // HTTP thread before any of the answer does. Set later, the limit lands only after that thread
    // has read ahead as far as the machine's load let it.
    const bool bodyless = request.body.isEmpty() && (request.method == "GET" || request.method == "HEAD");
    const QNetworkRequest outgoing = networkRequest(url, headers, timeoutMs, tryHttp2);
    QNetworkReply *reply = bodyless ? m_manager->sendCustomRequest(outgoing, request.method)
                                    : m_manager->sendCustomRequest(outgoing, request.method, request.body);
    m_inFlight.insert(reply);
    if (!m_verify)
        QObject::connect(reply, &QNetworkReply::sslErrors, reply,
                         [reply](const QList<QSslError> &) { reply->ignoreSslErrors(); });
    bool stoppedOnPurpose = false;
    if (request.headersOnly)
        QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, &stoppedOnPurpose] {
            if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
                stoppedOnPurpose = true;
                reply->abort();
            }
        });
    if (request.cancel)
        QObject::connect(request.cancel.get(), &CancelToken::cancelled, reply, [reply] { reply->abort(); });
    bool tooLarge = false;
    if (request.maxBodyBytes) {
        const qint64 limit = *request.maxBodyBytes;
        QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, limit, &tooLarge] {
            const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
            if (length.isValid() && length.toLongLong() > limit && !tooLarge) {
                tooLarge = true;
                // Not from inside the reply's own signal: Qt reports its error twice then.
                QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
            }
        });
        QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                         [reply, limit, &tooLarge](qint64 received, qint64) {
                             if (received > limit && !tooLarge) {
                                 tooLarge = true;
                                 QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
                             }
                         });
    }

    // A large body is taken as it arrives: copying tens of megabytes out of the reply in one go
    // at the end holds the event loop for seconds.
    QByteArray streamed;
    HttpBodySink *const sink = request.bodySink.get();
    // A body cut at `keepFirstBytes` is read like one held to `maxBodyBytes`, but its end is kept.
    const std::optional<qint64> keepFirst = sink ? std::nullopt : request.keepFirstBytes;
    const bool streaming = (request.maxBodyBytes || request.inflateGzip || sink || keepFirst) && !request.headersOnly;
    const qint64 keepAtMost = keepFirst ? std::max<qint64>(*keepFirst, 0)
                                        : request.maxBodyBytes.value_or(std::numeric_limits<qint64>::max() - 1);
    bool cut = false;
    qint64 transported = 0;
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [&transported](qint64 got, qint64) { transported = std::max(transported, got); });
    // Qt reads no further ahead than this while the body is taken in, so a server that sends far
    // more than was asked for (or never ends) is not read into memory behind our back.
    if (keepFirst || sink)
        limitReadAhead(reply);
    std::optional<GzipBody> gzip;
    if (request.inflateGzip)
        gzip.emplace(keepAtMost);
    qint64 received = 0;   // as sent, before any inflation of ours
    qint64 handedOver = 0; // to the sink, counted inflated when gzip is inflated
    bool badGzip = false;
    bool sinkRefused = false;
    // Whether this answer's body goes to the sink; known once the status is in.
    std::optional<bool> toSink;
    const auto decideSink = [&] {
        if (toSink)
            return;
        const QVariant code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const bool followed = request.followRedirects && isRedirect(code.toInt()) && reply->hasRawHeader("Location");
        toSink = sink && code.isValid() && !followed && sink->wants(code.toInt());
    };
    // Hands a piece to the sink; an inflated copy is made only to count its size.
    QByteArray scratch;
    const auto hand = [&](const QByteArray &piece) {
        if (!gzip) {
            handedOver += piece.size();
        } else {
            // In small steps: a piece that inflates a thousandfold is never inflated whole.
            constexpr qsizetype kStep = 4 * 1024;
            for (qsizetype at = 0; at < piece.size() && !badGzip && handedOver <= keepAtMost; at += kStep) {
                scratch.clear();
                if (!gzip->add(QByteArrayView(piece).sliced(at, std::min(kStep, piece.size() - at)), scratch))
                    badGzip = true;
                handedOver += scratch.size();
            }
        }
        if (handedOver > keepAtMost)
            tooLarge = true;
        if (!badGzip && !tooLarge && !piece.isEmpty() && !sink->write(piece))
            sinkRefused = true;
    };
    // Appends a piece of the body; false once the body is refused (over the limit, bad gzip).
    const auto take = [&](const QByteArray &piece) {
        received += piece.size();
        decideSink();
        if (*toSink)
            hand(piece);
        else if (!gzip)
            streamed.append(piece);
        else if (!gzip->add(piece, streamed))
            badGzip = true;
        if (keepFirst && streamed.size() > keepAtMost) {
            streamed.truncate(keepAtMost);
            cut = true;
        } else if (streamed.size() > keepAtMost) {
            tooLarge = true;
        }
        return !badGzip && !tooLarge && !sinkRefused && !cut;
    };
    // Reads what the reply holds, in pieces, for as long as the sink takes more.
    const auto pump = [&] {
        while (!tooLarge && !badGzip && !sinkRefused && !sink->full() && reply->bytesAvailable() > 0)
            if (!take(reply->read(kSinkPiece)))
                QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
    };
    // The context of the sink's signal: gone with this call, and with it any call still queued.
    std::optional<QObject> drainedContext;
    if (sink) {
        drainedContext.emplace();
        QObject::connect(sink, &HttpBodySink::drained, &*drainedContext, [&] {
            if (toSink.value_or(false))
                pump();
        });
    }
    if (streaming)
        QObject::connect(reply, &QIODevice::readyRead, reply,
                         [reply, limit = keepAtMost, keepFirst, &streamed, &tooLarge, &badGzip, &sinkRefused, &cut,
                          &gzip, &take, &decideSink, &toSink, &pump] {
                             if (tooLarge || badGzip || sinkRefused || cut)
                                 return;
                             decideSink();
                             if (*toSink) {
                                 pump();
                                 return;
                             }
                             if (streamed.isEmpty() && !(gzip && gzip->inflating())) {
                                 const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
                                 if (length > 0 && length <= limit)
                                     streamed.reserve(length);
                             }
                             // Near the limit only what is still wanted (and one byte more, to
                             // tell a longer body) is taken: the rest fills the read buffer, and
                             // Qt stops reading the socket until the transfer is stopped.
                             const QByteArray piece = keepFirst && !gzip
                                                          ? reply->read(std::max<qint64>(limit - streamed.size() + 1,
                                                                                         1))
                                                          : reply->readAll();
                             if (!take(piece))
                                 QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
                         });

    co_await qCoro(reply).waitForFinished();

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid())
        r.status = status.toInt();
    r.statusText = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    for (const auto &pair : reply->rawHeaderPairs())
        r.headers << pair;
    // Qt folds repeated Set-Cookie headers into one line joined by '\n'.
    QList<QPair<QByteArray, QByteArray>> split;
    for (const auto &h : std::as_const(r.headers)) {
        if (h.first.compare("set-cookie", Qt::CaseInsensitive) == 0 && h.second.contains('\n'))
            for (const QByteArray &v : h.second.split('\n'))
                split << qMakePair(h.first, v);
        else
            split << h;
    }
    r.headers = split;
    drainedContext.reset();
    bool gzipCut = false;
    if (streaming && !tooLarge && !badGzip && !sinkRefused && !cut) {
        // What is left is what the reply's buffer holds (at most its read buffer, with a sink):
        // handed over whether or not the sink is full.
        bool taken = true;
        if (sink) {
            decideSink();
            while (*toSink && taken && reply->bytesAvailable() > 0)
                taken = take(reply->read(kSinkPiece));
        }
        // An aborted reply (a cancelled request) is closed and holds nothing more.
        taken = taken && take(reply->isOpen() ? reply->readAll() : QByteArray());
        if (taken && gzip && !cut) {
            scratch.clear();
            QByteArray &rest = toSink.value_or(false) ? scratch : streamed;
            gzipCut = !gzip->finish(rest);
            if (toSink.value_or(false)) {
                handedOver += scratch.size();
                tooLarge = handedOver > keepAtMost;
            }
        }
    }
    if (streaming && !tooLarge && !badGzip && !gzipCut && !toSink.value_or(false))
        r.body = std::move(streamed);
    else if (!streaming && !request.headersOnly && !tooLarge && reply->isOpen())
        r.body = reply->readAll();
    if (!streaming)
        received = r.body.size();
    r.http2 = reply->attribute(QNetworkRequest::Http2WasUsedAttribute).toBool();
    const QNetworkReply::NetworkError error = reply->error();
    r.bytesReceived = std::max(transported, received);
    r.cutAtLimit = cut;
    if (stoppedOnPurpose) {
        // The headers were all this request wanted.
    } else if (cut) {
        // The first bytes were all this request wanted.
    } else if (tooLarge) {
        r.error = bodyTooLargeError(keepAtMost);
    } else if (badGzip) {
        r.error = gzip->error();
    } else if (sinkRefused) {
        r.error = sink->error().isEmpty() ? u"the body was refused by its reader"_s : sink->error();
    } else if (error == QNetworkReply::OperationCanceledError) {
        // Aborted by the caller's token, by closeAll, or else by the transfer time-out.
        if (request.cancel && request.cancel->isCancelled())
            r.error = cancelledError(*request.cancel);
        else if (m_closed)
            r.error = u"client closed"_s;
        else
            r.error = timeoutError(timeoutMs);
    } else if (error != QNetworkReply::NoError && (!r.status || !isStatusError(error))) {
        // With a status line, this is a body that never arrived whole: no answer either.
        r.error = reply->errorString();
    } else if (const std::optional<qint64> missing = missingBodyBytes(request, r, received)) {
        r.error = u"the connection closed %1 bytes before the end of the body"_s.arg(*missing);
    } else if (gzipCut) {
        r.error = gzip->error();
    }
    if (tryHttp2 && r.status && !r.http2)
        m_factory->markHttp1Only(host);
    m_inFlight.remove(reply);
    reply->deleteLater();
    co_return r;
}
