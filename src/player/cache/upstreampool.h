#pragma once

#include <QBasicTimer>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <optional>

class QTcpSocket;
class UpstreamPool;

// One exchange on a kept-alive HTTP/1.1 connection of an UpstreamPool, read as a QNetworkReply:
// status and headers as attributes and raw headers, the body read straight from the connection
// (no worker thread, no buffer beside the connection's own), an inactivity limit as the transfer
// timeout. Redirects are not followed. The connection goes back to the pool once the whole body
// has been read; otherwise it ends with the reply.
class UpstreamReply : public QNetworkReply
{
    Q_OBJECT
public:
    ~UpstreamReply() override;

    void abort() override;
    void setReadBufferSize(qint64 size) override;
    qint64 bytesAvailable() const override;
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }
    void timerEvent(QTimerEvent *event) override;

private:
    friend class UpstreamPool;
    UpstreamReply(UpstreamPool *pool, QByteArray method, const QUrl &url, QByteArray request, int timeoutMs,
                  QObject *parent);

    enum class Stage { Head, Body, Done };
    void begin(QTcpSocket *socket, bool reused);
    void onReadable();
    void onClosed();
    bool readHead();
    void decodeChunks();
    void complete();
    void failWith(QNetworkReply::NetworkError error, const QString &text);
    // The body bytes waiting in the connection (or decoded chunks) that belong to this answer.
    qint64 bodyBytesWaiting() const;
    void release();

    QPointer<UpstreamPool> m_pool;
    QByteArray m_method;
    QByteArray m_request;
    QString m_origin;
    QTcpSocket *m_socket = nullptr;
    bool m_reused = false;
    Stage m_stage = Stage::Head;
    QByteArray m_head;
    int m_status = 0;
    bool m_keepAlive = true;
    bool m_chunked = false;
    std::optional<qint64> m_remaining; // body bytes still to read of a framed body
    // Chunked bodies are decoded as they come: the decoded bytes, where the decoder stands.
    QByteArray m_decoded;
    qint64 m_chunkLeft = 0;
    bool m_chunksEnded = false;
    bool m_closed = false; // the origin closed the connection
    bool m_finishedSent = false;
    qint64 m_readBufferSize = 0;
    int m_timeoutMs = 0;
    QBasicTimer m_idle;
};

// Kept-alive connections to plain-HTTP origins, at most a few idle ones per origin (scheme, host
// and port): the segments of a playlist follow one another on one connection instead of a new one
// each. A connection that the origin closed while idle is noticed on its next use, and the request
// goes once more on a new one.
class UpstreamPool : public QObject
{
    Q_OBJECT
public:
    static constexpr int kMaxIdlePerOrigin = 4;
    static constexpr int kIdleMs = 30000;
    static constexpr int kMaxHeadBytes = 64 * 1024;

    explicit UpstreamPool(QObject *parent = nullptr);
    ~UpstreamPool() override;

    // Whether `url` can go through the pool: plain http without credentials in it, and no network
    // proxy set for the application (those go the Qt way).
    static bool canServe(const QUrl &url);
    // The request sent on an idle connection of the origin, else a new one; none when a header
    // holds CR, LF or NUL.
    UpstreamReply *open(const QByteArray &method, const QUrl &url, const QMap<QString, QString> &headers,
                        int timeoutMs);
    // Connections opened so far (each one counted once, reused or not).
    int connectionsOpened() const { return m_opened; }
    int idleCount() const;

private:
    friend class UpstreamReply;
    struct Idle
    {
        QTcpSocket *socket = nullptr;
        qint64 sinceMs = 0;
    };
    static QString originOf(const QUrl &url);
    void start(UpstreamReply *reply, const QUrl &url, bool allowReuse);
    void giveBack(const QString &origin, QTcpSocket *socket);
    void dropIdle(QTcpSocket *socket);

    QHash<QString, QList<Idle>> m_idle;
    int m_opened = 0;
    QBasicTimer m_sweep;

protected:
    void timerEvent(QTimerEvent *event) override;
};
