/*
 * Speaks HTTP/1.1 over plain TCP sockets and keeps connections open for further requests to the
 * same origin. UpstreamPool::open() builds the request text, and start() gives it to an
 * UpstreamReply together with an idle or a new socket. The reply reads the head line by line, then
 * lets its reader take the body from the socket, or from a decoded buffer when it is chunked. Once
 * the body is read to its end, release() hands a reusable socket back through giveBack(). The
 * QObject parent follows this: the reply owns a socket in use, the pool an idle one, and a timer
 * closes those idle too long.
 */
#include "player/cache/upstreampool.h"
#include "core/http/httpclient.h"

#include <QDateTime>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QTcpSocket>
#include <QTimerEvent>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// The sweep runs at this pace, so an idle connection can outlive kIdleMs by up to about five
// seconds.
constexpr int kSweepMs = 5000;

// Compares whole list entries without regard to case: "Keep-Alive, Close" has the token "close",
// but "closed" does not.
bool hasToken(const QByteArray &list, const QByteArray &token)
{
    for (const QByteArray &part : list.split(','))
        if (part.trimmed().compare(token, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace

// The complete request text is kept, not just written once, because onClosed() may have to send it
// again on a new connection.
UpstreamReply::UpstreamReply(UpstreamPool *pool, QByteArray method, const QUrl &url, QByteArray request, int timeoutMs,
                             QObject *parent)
    : QNetworkReply(parent)
    , m_pool(pool)
    , m_method(std::move(method))
    , m_request(std::move(request))
    , m_origin(UpstreamPool::originOf(url))
    , m_timeoutMs(timeoutMs)
{
    setUrl(url);
    setOperation(m_method == "HEAD"  ? QNetworkAccessManager::HeadOperation
                 : m_method == "GET" ? QNetworkAccessManager::GetOperation
                                     : QNetworkAccessManager::CustomOperation);
    // Reads go straight to the connection.
    QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

// The socket is disconnected first, or its abort() would call onClosed() during destruction.
UpstreamReply::~UpstreamReply()
{
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
    }
}

// Takes ownership of the socket. Runs a second time on the same reply when onClosed() replaces a
// dead kept-alive connection, then with reused false.
void UpstreamReply::begin(QTcpSocket *socket, bool reused)
{
    m_socket = socket;
    m_reused = reused;
    socket->setParent(this);
    socket->setReadBufferSize(m_readBufferSize);
    connect(socket, &QTcpSocket::readyRead, this, &UpstreamReply::onReadable);
    connect(socket, &QTcpSocket::disconnected, this, &UpstreamReply::onClosed);
    connect(socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) { onClosed(); });
    // Measures silence, not the whole transfer: onReadable() and readData() start it anew. A
    // timeout of 0 or less means no timer.
    if (m_timeoutMs > 0)
        m_idle.start(m_timeoutMs, this);
    // On a socket that is still connecting, Qt holds these bytes until the connection stands, so
    // there is no need to wait for connected().
    socket->write(m_request);
    if (socket->state() == QAbstractSocket::ConnectedState)
        socket->flush(); // on its way now, not on the next turn of the event loop
    if (socket->bytesAvailable() > 0)
        onReadable();
}

// The size is remembered as well as applied, so that a socket given to a later begin() gets the
// same limit.
void UpstreamReply::setReadBufferSize(qint64 size)
{
    m_readBufferSize = size;
    QNetworkReply::setReadBufferSize(size);
    if (m_socket)
        m_socket->setReadBufferSize(size);
}

// Counts what belongs to this answer's body. With 500 bytes in the socket and 300 remaining it
// says 300; the surplus is not body and makes release() keep the socket from the pool.
qint64 UpstreamReply::bodyBytesWaiting() const
{
    if (m_stage == Stage::Head)
        return 0;
    if (m_chunked)
        return m_decoded.size();
    if (!m_socket)
        return 0;
    const qint64 n = m_socket->bytesAvailable();
    return m_remaining ? std::min(n, *m_remaining) : n;
}

qint64 UpstreamReply::bytesAvailable() const
{
    return QNetworkReply::bytesAvailable() + bodyBytesWaiting();
}

void UpstreamReply::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_idle.timerId()) {
        QNetworkReply::timerEvent(event);
        return;
    }
    m_idle.stop();
    m_keepAlive = false;
    if (m_socket)
        m_socket->abort();
    failWith(QNetworkReply::OperationCanceledError, u"Operation canceled"_s);
}

void UpstreamReply::onReadable()
{
    if (!m_socket || m_stage == Stage::Done)
        return;
    if (m_timeoutMs > 0)
        m_idle.start(m_timeoutMs, this);
    if (m_stage == Stage::Head) {
        if (!readHead())
            return;
        Q_EMIT metaDataChanged();
        // The reader may have let the answer go (a redirect, an answer it does not want).
        if (m_stage == Stage::Done || !m_socket)
            return;
        // An empty body brings no further readyRead, so the answer has to be ended here. This also
        // serves HEAD, 204 and 304, for which readHead() sets the remaining count to 0.
        if (!m_chunked && m_remaining && *m_remaining == 0) {
            complete();
            release();
            return;
        }
    }
    if (m_chunked)
        decodeChunks();
    if (bodyBytesWaiting() > 0)
        Q_EMIT readyRead();
    // The slot may have read everything or aborted the reply, so stage and socket are looked at
    // again after the signal.
    if (m_stage == Stage::Done || isFinished())
        return;
    // The answer counts as finished once its rest lies in the socket, even unread: with 4096 bytes
    // remaining and 4096 waiting, complete() runs now and readData() releases the connection
    // later. A body larger than the read buffer gets there only as reads lower the remaining
    // count.
    if (m_chunked ? m_chunksEnded : (m_remaining && m_socket && m_socket->bytesAvailable() >= *m_remaining))
        complete();
}

// Returns true once a final head is parsed. False means either that more lines must come or that
// failWith() has ended the reply. Lines taken so far stay in m_head between calls.
bool UpstreamReply::readHead()
{
    // Catches a single line that never ends; the check in the loop catches too many complete
    // lines.
    if (!m_socket->canReadLine() && m_head.size() + m_socket->bytesAvailable() > UpstreamPool::kMaxHeadBytes) {
        m_keepAlive = false;
        failWith(QNetworkReply::ProtocolFailure, u"the answer's header block is too large"_s);
        return false;
    }
    while (m_socket->canReadLine()) {
        const QByteArray line = m_socket->readLine(UpstreamPool::kMaxHeadBytes);
        m_head += line;
        if (m_head.size() > UpstreamPool::kMaxHeadBytes) {
            m_keepAlive = false;
            failWith(QNetworkReply::ProtocolFailure, u"the answer's header block is too large"_s);
            return false;
        }
        if (line != "\r\n" && line != "\n")
            continue;
        const QList<QByteArray> lines = m_head.split('\n');
        const QList<QByteArray> status = lines.value(0).trimmed().split(' ');
        bool ok = false;
        const int code = status.value(1).toInt(&ok);
        if (!status.value(0).startsWith("HTTP/1.") || !ok || code < 100) {
            m_keepAlive = false;
            failWith(QNetworkReply::ProtocolFailure, u"the origin's answer is not HTTP/1.1"_s);
            return false;
        }
        // 101 is not skipped, since no other answer follows it.
        if (code < 200 && code != 101) {
            m_head.clear(); // an interim answer; the real one follows
            continue;
        }
        m_status = code;
        // HTTP/1.1 connections persist unless told otherwise, while an older version needs an
        // explicit keep-alive in the Connection header below.
        m_keepAlive = status.value(0) == "HTTP/1.1";
        QByteArray length, transfer;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray l = lines[i].trimmed();
            const qsizetype colon = l.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = l.left(colon).trimmed(), value = l.mid(colon + 1).trimmed();
            const QByteArray known = rawHeader(name);
            // Repeated headers are joined into one value: "a" and then "b" reads as "a, b".
            setRawHeader(name, known.isEmpty() ? value : known + ", " + value);
            if (name.compare("Connection", Qt::CaseInsensitive) == 0) {
                if (hasToken(value, "close"))
                    m_keepAlive = false;
                else if (hasToken(value, "keep-alive"))
                    m_keepAlive = true;
            } else if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
                length = value;
            } else if (name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0) {
                transfer = value;
            }
        }
        setAttribute(QNetworkRequest::HttpStatusCodeAttribute, code);
        setAttribute(QNetworkRequest::HttpReasonPhraseAttribute, status.mid(2).join(' '));
        m_head.clear();
        m_stage = Stage::Body;
        // The order of these cases matters. A HEAD, 204 or 304 answer has no body whatever its
        // headers say, and chunked framing goes before a Content-Length. With neither of the two,
        // only the closing of the connection marks the end, so it can't be used again.
        if (m_method == "HEAD" || code == 204 || code == 304) {
            m_remaining = 0;
        } else if (hasToken(transfer, "chunked")) {
            m_chunked = true;
        } else if (bool known = false; !length.isEmpty() && (length.toLongLong(&known), known)) {
            m_remaining = std::max<qint64>(0, length.toLongLong());
        } else {
            m_keepAlive = false; // the body ends with the connection
        }
        return true;
    }
    return false;
}

// Moves body bytes from the socket to m_decoded and can stop at any point, as m_chunkLeft tells
// what comes next: above 0 that many data bytes, 0 a size line, -1 the trailer, -2 the line end
// after a chunk. For "5\r\nhello\r\n0\r\n\r\n" it goes 0, 5, -2, 0, and then the empty trailer
// line sets m_chunksEnded.
void UpstreamReply::decodeChunks()
{
    while (m_socket && !m_chunksEnded && m_socket->bytesAvailable() > 0) {
        if (m_chunkLeft > 0) {
            const QByteArray part = m_socket->read(m_chunkLeft);
            m_decoded += part;
            m_chunkLeft -= part.size();
            if (m_chunkLeft > 0)
                return;
            m_chunkLeft = -2; // the CRLF after the chunk
            continue;
        }
        if (!m_socket->canReadLine())
            return;
        const QByteArray line = m_socket->readLine(1024).trimmed();
        if (m_chunkLeft == -1) {
            // In the trailer: its lines up to the empty one.
            m_chunksEnded = line.isEmpty();
            continue;
        }
        if (m_chunkLeft == -2) {
            m_chunkLeft = 0;
            if (line.isEmpty())
                continue;
        }
        bool ok = false;
        // The size is hexadecimal and may carry extensions after a semicolon: "1a;x=1" means 26
        // bytes.
        const qint64 size = line.split(';').value(0).trimmed().toLongLong(&ok, 16);
        if (!ok || size < 0) {
            m_keepAlive = false;
            failWith(QNetworkReply::ProtocolFailure, u"the origin sent a broken chunk"_s);
            return;
        }
        if (size == 0) {
            // The trailer, up to its empty line, belongs to this answer too.
            while (m_socket->canReadLine()) {
                if (m_socket->readLine(1024).trimmed().isEmpty()) {
                    m_chunksEnded = true;
                    return;
                }
            }
            // The trailer's empty line has not come yet. The next call goes on from here and must
            // not take a trailer line for a chunk size.
            m_chunkLeft = -1; // in the trailer: only lines follow
            return;
        }
        m_chunkLeft = size;
    }
}

qint64 UpstreamReply::readData(char *data, qint64 maxSize)
{
    if (m_stage == Stage::Head || maxSize <= 0)
        return 0;
    qint64 n = 0;
    if (m_chunked) {
        // Only decoded bytes are handed out; decodeChunks() then takes in whatever the socket
        // holds by now. The connection is released only when the last chunk is decoded and also
        // read.
        n = std::min<qint64>(maxSize, m_decoded.size());
        std::copy_n(m_decoded.constData(), n, data);
        m_decoded.remove(0, n);
        decodeChunks();
        if (m_chunksEnded && m_decoded.isEmpty())
            release();
        return n;
    }
    if (!m_socket)
        return 0;
    // Never reads past this body, whatever else the socket holds.
    const qint64 want = m_remaining ? std::min(maxSize, *m_remaining) : maxSize;
    if (want <= 0)
        return 0;
    n = m_socket->read(data, want);
    if (n <= 0)
        return 0;
    // A reader that keeps taking data keeps the transfer alive. After the end the timer must stay
    // stopped, hence the check.
    if (m_timeoutMs > 0 && !isFinished())
        m_idle.start(m_timeoutMs, this);
    if (m_remaining) {
        *m_remaining -= n;
        if (*m_remaining == 0) {
            // complete() has already run if the whole rest was waiting in the socket; otherwise
            // this read brought the end.
            if (!isFinished())
                complete();
            release();
        }
    }
    return n;
}

void UpstreamReply::onClosed()
{
    // One broken connection can emit both errorOccurred and disconnected; m_closed lets only the
    // first of them through.
    if (m_closed || !m_socket)
        return;
    m_closed = true;
    m_keepAlive = false;
    if (m_stage == Stage::Head) {
        // A kept-alive connection that the origin closed meanwhile: the request goes once more,
        // on a new connection, as long as no answer of it came.
        if (m_reused && m_head.isEmpty() && m_pool) {
            QTcpSocket *old = std::exchange(m_socket, nullptr);
            old->disconnect(this);
            old->deleteLater();
            m_closed = false;
            m_keepAlive = true;
            // Passing false forces a new connection, and begin() then clears m_reused, so a second
            // loss fails instead of looping.
            m_pool->start(this, url(), false);
            return;
        }
        const QAbstractSocket::SocketError e = m_socket->error();
        failWith(e == QAbstractSocket::ConnectionRefusedError ? QNetworkReply::ConnectionRefusedError
                 : e == QAbstractSocket::HostNotFoundError    ? QNetworkReply::HostNotFoundError
                                                              : QNetworkReply::RemoteHostClosedError,
                 m_socket->errorString());
        return;
    }
    if (m_stage == Stage::Done || isFinished())
        return;
    if (m_chunked) {
        decodeChunks();
        if (m_decoded.size() > 0)
            Q_EMIT readyRead();
        if (!m_chunksEnded)
            failWith(QNetworkReply::RemoteHostClosedError, u"the connection closed inside the chunked body"_s);
        else
            complete();
        return;
    }
    if (m_remaining && m_socket->bytesAvailable() < *m_remaining) {
        // What came is still read; the rest never will.
        failWith(QNetworkReply::RemoteHostClosedError, u"the connection closed before the end of the body"_s);
        return;
    }
    // Either all remaining bytes are in the socket, or no length was given and the close itself is
    // the end of the body.
    complete();
}

// Marks the reply finished at once but posts the signals. A caller that connects only after open()
// returns, as StreamFetch does, still gets finished(), and the posted call is dropped if the reply
// is deleted first.
void UpstreamReply::complete()
{
    if (m_finishedSent)
        return;
    m_finishedSent = true;
    m_idle.stop();
    setFinished(true);
    // Never from inside a read: the reader may end its answer (and itself) on it.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (error() != QNetworkReply::NoError)
                Q_EMIT errorOccurred(error());
            Q_EMIT finished();
        },
        Qt::QueuedConnection);
}

void UpstreamReply::failWith(QNetworkReply::NetworkError error, const QString &text)
{
    if (m_finishedSent)
        return;
    m_keepAlive = false;
    // A failure in the head leaves nothing to read. In the body the stage stays, so that bytes
    // received before the failure can still be read.
    m_stage = m_stage == Stage::Head ? Stage::Done : m_stage;
    setError(error, text);
    complete();
}

void UpstreamReply::abort()
{
    m_keepAlive = false;
    if (m_socket) {
        // Without this, the socket's abort() would come back through onClosed() and be handled as
        // a loss of the connection.
        m_socket->disconnect(this);
        m_socket->abort();
    }
    m_stage = Stage::Done;
    // Does nothing on a reply that has already finished, so an abort() after the end changes no
    // error and sends no second finished().
    failWith(QNetworkReply::OperationCanceledError, u"Operation canceled"_s);
}

void UpstreamReply::release()
{
    // Only a live connection with nothing left in it may go back: stray bytes would be taken for
    // the start of the next answer. A socket that fails the test stays with the reply and is
    // destroyed with it.
    if (!m_socket || !m_keepAlive || m_closed || m_socket->state() != QAbstractSocket::ConnectedState
        || m_socket->bytesAvailable() > 0 || !m_pool) {
        return;
    }
    QTcpSocket *socket = std::exchange(m_socket, nullptr);
    socket->disconnect(this);
    m_idle.stop();
    m_pool->giveBack(m_origin, socket);
}

UpstreamPool::UpstreamPool(QObject *parent)
    : QObject(parent)
{
}

UpstreamPool::~UpstreamPool()
{
    for (const QList<Idle> &list : std::as_const(m_idle))
        for (const Idle &idle : list) {
            // The abort() would otherwise call dropIdle(), which changes m_idle while this loop
            // walks it. The sockets themselves are children of the pool and go with it.
            idle.socket->disconnect(this);
            idle.socket->abort();
        }
}

// The pool's sockets speak neither TLS nor to a proxy, and open() turns no user info into
// credentials. A URL that needs one of these has to go another way, as StreamFetch::send() does
// with the HTTP client.
bool UpstreamPool::canServe(const QUrl &url)
{
    if (url.scheme() != u"http"_s || !url.userInfo().isEmpty() || url.host().isEmpty())
        return false;
    // What a socket of the application would go through to this address.
    const QList<QNetworkProxy> proxies = QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(url));
    return proxies.isEmpty() || proxies.first().type() == QNetworkProxy::NoProxy
           || proxies.first().type() == QNetworkProxy::DefaultProxy;
}

QString UpstreamPool::originOf(const QUrl &url)
{
    return url.scheme() + u"://"_s + url.host(QUrl::FullyEncoded).toLower() + u':' + QString::number(url.port(80));
}

int UpstreamPool::idleCount() const
{
    int n = 0;
    for (const QList<Idle> &list : m_idle)
        n += int(list.size());
    return n;
}

UpstreamReply *UpstreamPool::open(const QByteArray &method, const QUrl &url, const QMap<QString, QString> &headers,
                                  int timeoutMs)
{
    QString host = url.host(QUrl::FullyEncoded);
    // QUrl gives an IPv6 host without brackets, but the Host header needs them: "::1" on port 8080
    // becomes "[::1]:8080".
    if (host.contains(u':'))
        host = u'[' + host + u']';
    if (url.port(80) != 80)
        host += u':' + QString::number(url.port());
    QByteArray target = url.path(QUrl::FullyEncoded).toUtf8();
    if (target.isEmpty())
        target = "/";
    if (url.hasQuery())
        target += '?' + url.query(QUrl::FullyEncoded).toUtf8();
    QByteArray request = method + ' ' + target + " HTTP/1.1\r\nHost: " + host.toUtf8() + "\r\n";
    for (auto it = headers.cbegin(); it != headers.cend(); ++it) {
        // Refuses the whole request before a reply exists, so there is nothing to clean up. The
        // caller must expect a null pointer.
        if (breaksTheHeaderBlock(it.key()) || breaksTheHeaderBlock(it.value()))
            return nullptr;
        // Host is already written from the URL, and HTTP/1.1 needs no Connection header to keep
        // the connection open.
        if (it.key().compare(u"Host"_s, Qt::CaseInsensitive) == 0
            || it.key().compare(u"Connection"_s, Qt::CaseInsensitive) == 0)
            continue;
        request += it.key().toUtf8() + ": " + it.value().toUtf8() + "\r\n";
    }
    request += "\r\n";
    auto *reply = new UpstreamReply(this, method, url, request, timeoutMs, this);
    start(reply, url, true);
    return reply;
}

void UpstreamPool::start(UpstreamReply *reply, const QUrl &url, bool allowReuse)
{
    if (allowReuse) {
        QList<Idle> &list = m_idle[originOf(url)];
        while (!list.isEmpty()) {
            // The most recently returned connection comes first, as the origin is least likely to
            // have closed it yet.
            QTcpSocket *socket = list.takeLast().socket;
            socket->disconnect(this);
            // Bytes waiting on an idle connection answer no request of ours, so such a socket is
            // dropped and the next one tried.
            if (socket->state() == QAbstractSocket::ConnectedState && socket->bytesAvailable() == 0) {
                reply->begin(socket, true);
                return;
            }
            socket->abort();
            socket->deleteLater();
        }
    }
    // Has no parent until begin() sets the reply as its owner.
    auto *socket = new QTcpSocket;
    socket->setProxy(QNetworkProxy::NoProxy);
    // A request is one small write: it goes out at once, not held for the last answer's ACK.
    connect(socket, &QTcpSocket::connected, socket,
            [socket] { socket->setSocketOption(QAbstractSocket::LowDelayOption, 1); });
    ++m_opened;
    // Must come before begin(), which writes the request: a socket takes data only once connecting
    // has begun.
    socket->connectToHost(url.host(), quint16(url.port(80)));
    reply->begin(socket, false);
}

// The socket comes without the reply's connections, which release() has cut, and gets the pool's
// own. start() and dropIdle() remove those again with disconnect(this).
void UpstreamPool::giveBack(const QString &origin, QTcpSocket *socket)
{
    socket->setParent(this);
    // Lifts the last reply's limit; the next begin() sets its own.
    socket->setReadBufferSize(0);
    // Closed by the origin, or anything it sends unasked: that connection is done.
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] { dropIdle(socket); });
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { dropIdle(socket); });
    QList<Idle> &list = m_idle[origin];
    list.append({socket, QDateTime::currentMSecsSinceEpoch()});
    // New entries go to the end, so the first is the one idle longest and has to make room.
    if (list.size() > kMaxIdlePerOrigin) {
        QTcpSocket *oldest = list.takeFirst().socket;
        oldest->disconnect(this);
        oldest->abort();
        oldest->deleteLater();
    }
    if (!m_sweep.isActive())
        m_sweep.start(kSweepMs, this);
}

// Runs inside one of the socket's own signals, hence deleteLater(). The entry is taken out and the
// socket disconnected before abort(), so its disconnected() doesn't lead back here.
void UpstreamPool::dropIdle(QTcpSocket *socket)
{
    for (auto it = m_idle.begin(); it != m_idle.end(); ++it) {
        const qsizetype before = it->size();
        it->removeIf([socket](const Idle &idle) { return idle.socket == socket; });
        if (it->size() != before) {
            socket->disconnect(this);
            socket->abort();
            socket->deleteLater();
            return;
        }
    }
}

void UpstreamPool::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_sweep.timerId()) {
        QObject::timerEvent(event);
        return;
    }
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    bool any = false;
    for (auto it = m_idle.begin(); it != m_idle.end(); ++it) {
        it->removeIf([this, now](const Idle &idle) {
            if (now - idle.sinceMs < kIdleMs)
                return false;
            // Needed before abort(), or dropIdle() would change the list that removeIf() is
            // working on.
            idle.socket->disconnect(this);
            idle.socket->abort();
            idle.socket->deleteLater();
            return true;
        });
        any = any || !it->isEmpty();
    }
    // With nothing idle the timer rests until giveBack() starts it again.
    if (!any)
        m_sweep.stop();
}
