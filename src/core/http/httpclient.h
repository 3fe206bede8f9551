#pragma once

#include "core/http/canceltoken.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QNetworkReply;

using QueryItems = QList<QPair<QString, std::optional<QString>>>;

// Takes the body of an answer as it arrives, in place of HttpResponse::body: a large body is read
// as it downloads and never held whole. Lives on the client's thread; full() and drained() may be
// answered from another one.
class HttpBodySink : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    // Whether the body of an answer of this status comes here; the others stay in
    // HttpResponse::body. The body of a redirect that is followed never comes here.
    virtual bool wants(int status) const { return status == 200; }
    // The next piece of the body, as sent (see HttpRequest::inflateGzip). False refuses the rest:
    // the transfer stops and the answer carries error().
    virtual bool write(const QByteArray &piece) = 0;
    // While true the client reads no more of the body: the transport's buffer fills and the
    // server waits. The sink emits drained() once it takes more.
    virtual bool full() const { return false; }
    // Why write() refused the body.
    virtual QString error() const { return {}; }

Q_SIGNALS:
    void drained();
};

// One request. Headers belong to this request only: a client never keeps a caller's headers.
// Whether a header name or value could end the header block, or the request, before its time
// (a CR, an LF or a NUL): such a header is never sent.
bool breaksTheHeaderBlock(const QString &text);

struct HttpRequest
{
    QByteArray method = "GET";
    // Absolute, or a path joined to the client's base address.
    QString url;
    // Appended in order, each key and value percent-encoded; an unset value is a bare key.
    QueryItems query;
    QMap<QString, QString> headers;
    QByteArray body;
    bool followRedirects = true;
    // Statuses below this count as answers, not failures (the redirect resolver takes < 500).
    std::optional<int> acceptBelow;
    // Stop the transfer once status and headers are in (the body is not read).
    bool headersOnly = false;
    // Inactivity limit of this request; the factory's 15 s when unset.
    std::optional<int> timeoutMs;
    // Refuse a body longer than this many bytes: the transfer stops once a Content-Length or the
    // bytes received exceed it, and the answer carries `bodyTooLargeError`.
    std::optional<qint64> maxBodyBytes;
    // A body that starts with the gzip magic bytes (1f 8b) is inflated as it arrives, whatever its
    // Content-Type; `maxBodyBytes` then caps the inflated bytes, as it caps a body Qt decodes for
    // a Content-Encoding. (Files such as "guide.xml.gz" come as application/gzip without one.)
    // With a body sink the sink gets the bytes as sent, compressed or not: the body is inflated
    // here only to hold its inflated size to `maxBodyBytes` as it arrives.
    bool inflateGzip = false;
    // Keep only the first this many bytes of the body (inflated ones with `inflateGzip`): the
    // transfer stops once they are in, and the answer is those bytes without an error (the
    // response says `cutAtLimit`). A body no longer than this is kept whole. Not with a body sink.
    std::optional<qint64> keepFirstBytes;
    CancelTokenPtr cancel;
    // Where the body goes instead of HttpResponse::body (see HttpBodySink).
    std::shared_ptr<HttpBodySink> bodySink;
};

struct HttpResponse
{
    std::optional<int> status;
    QString statusText;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    QUrl url; // after redirects
    // Why the transfer failed, empty when it worked. A status may be present beside it (a body
    // cut short, a reset after the headers, a time-out while the body came): then the status
    // line arrived but the answer did not, and `valid` is false.
    QString error;
    bool http2 = false;
    bool valid = false; // the status rule accepted it
    // The body was cut at HttpRequest::keepFirstBytes and the transfer stopped there.
    bool cutAtLimit = false;
    // Body bytes the transport handed over (as sent, before any inflation of ours), counting
    // those read ahead of what was kept.
    qint64 bytesReceived = 0;

    QByteArray header(const QByteArray &name) const;
    QList<QByteArray> headerValues(const QByteArray &name) const;
};

class HttpClientFactory;

// A cached client: a base address and a transport of one certificate policy. Requests are
// coroutines; the caller owns its request, so ending the caller ends the transfer.
class HttpClient : public std::enable_shared_from_this<HttpClient>
{
public:
    HttpClient(HttpClientFactory *factory, QString baseUrl, bool verifyCertificates, bool http2);
    ~HttpClient();

    QString baseUrl() const { return m_baseUrl; }
    bool verifiesCertificates() const { return m_verify; }
    bool http2Enabled() const { return m_http2; }

    // A header name or value holding CR, LF or NUL is refused before anything is sent.
    QCoro::Task<HttpResponse> send(HttpRequest request);
    // The error text of a request that went `timeoutMs` without data.
    static QString timeoutError(int timeoutMs);
    // The error text of a body refused by `maxBodyBytes`.
    static QString bodyTooLargeError(qint64 maxBodyBytes);

    // A request whose answer the caller reads as it arrives (media streams): the transport, the
    // certificate and HTTP/2 rules of send(), no redirect followed, `timeoutMs` of inactivity.
    // The caller owns the reply. Null when a header holds CR, LF or NUL, or the client is closed.
    QNetworkReply *openStream(const QByteArray &method, const QUrl &url, const QMap<QString, QString> &headers,
                              int timeoutMs);

    // The full address of a request: base joined with the path, then the encoded query.
    QUrl resolve(const QString &url, const QueryItems &query) const;

    // Aborts every transfer in flight (they answer with a cancellation error).
    void closeAll();
    bool isClosed() const { return m_closed; }

private:
    QCoro::Task<HttpResponse> sendOnce(const HttpRequest &request, const QUrl &url,
                                       const QMap<QString, QString> &headers);

    HttpClientFactory *m_factory;
    QString m_baseUrl;
    bool m_verify;
    bool m_http2;
    bool m_closed = false;
    std::unique_ptr<QNetworkAccessManager> m_manager;
    QSet<QNetworkReply *> m_inFlight;
};

using HttpClientPtr = std::shared_ptr<HttpClient>;
