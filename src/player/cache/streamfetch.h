#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QUrl>

#include <optional>

#include "core/http/httpclientfactory.h"
class QNetworkReply;
class UpstreamPool;

// One upstream transfer of a stream, redirects followed by hand (credential headers dropped when
// the origin changes). The body is either drained by the stream into its cache file or pulled by
// a pass-through reader at the pace of its player.
class StreamFetch : public QObject
{
    Q_OBJECT
public:
    enum class State { Waiting, Body, Done, Failed };

    struct Request
    {
        QUrl url;
        QMap<QString, QString> headers;
        QByteArray method = "GET";
        // "bytes=<first>-<last>" or "bytes=<first>-" when `last` is unset; nothing when unset.
        std::optional<qint64> first;
        std::optional<qint64> last;
        // Sent as it stands (a player's own Range in pass-through).
        QByteArray rawRange;
        // Sent as If-Range with the Range: the origin answers the range only while the source still
        // has this ETag or date, else the whole new file with 200.
        QByteArray ifRange;
        int timeoutMs = 15000;
        qint64 bufferLimit = 1024 * 1024;
        // Kept-alive connections that plain-HTTP origins are asked over; none: the HTTP client's.
        UpstreamPool *pool = nullptr;
    };

    StreamFetch(HttpClientFactory *http, Request request, QObject *parent = nullptr);
    ~StreamFetch() override;

    void start();
    void abort();

    State state() const { return m_state; }
    bool isActive() const { return m_state == State::Waiting || m_state == State::Body; }
    int status() const { return m_status; }
    bool isSuccess() const { return m_status >= 200 && m_status < 300; }
    QString error() const { return m_error; }
    QByteArray header(const QByteArray &name) const;
    QList<QPair<QByteArray, QByteArray>> headers() const { return m_headers; }

    // Where the body starts in the source, and where it promises to end (exclusive).
    qint64 bodyStart() const { return m_bodyStart; }
    std::optional<qint64> bodyEnd() const { return m_bodyEnd; }
    // The source length that the answer told (Content-Range total, or a 200's length).
    std::optional<qint64> sourceLength() const { return m_sourceLength; }
    // The next source offset the body brings.
    qint64 position() const { return m_bodyStart + m_received; }
    qint64 requestedFirst() const { return m_request.first.value_or(0); }
    // The If-Range that went with the request; empty when none did.
    QByteArray sentIfRange() const;

    qint64 bytesAvailable() const;
    QByteArray read(qint64 max);
    // Into a buffer the caller keeps: no allocation sized by `max`.
    qint64 read(char *data, qint64 max);

    qint64 lastWanted = 0; // a counter of the stream: which transfer a reader asked for last

Q_SIGNALS:
    void headersReady();
    void dataReady();
    void finished();

private:
    void send(const QUrl &url);
    void onMetaData();
    void onFinished();
    void fail(const QString &error);

    QPointer<HttpClientFactory> m_http;
    Request m_request;
    QMap<QString, QString> m_hopHeaders;
    QUrl m_current;
    int m_hops = 0;
    // The client's network manager owns the reply and may go first (at shutdown).
    QPointer<QNetworkReply> m_reply;
    State m_state = State::Waiting;
    int m_status = 0;
    QString m_error;
    QList<QPair<QByteArray, QByteArray>> m_headers;
    qint64 m_bodyStart = 0;
    std::optional<qint64> m_bodyEnd;
    std::optional<qint64> m_sourceLength;
    qint64 m_received = 0;
    bool m_aborted = false;
};
