/*
 * Runs one HTTP transfer as a small state machine. start() sends the request, and onMetaData()
 * either sends again for a redirect or records the answer and moves from Waiting to Body;
 * onFinished() or fail() then settles on Done or Failed. Body bytes stay in the reply until
 * someone calls read(), which also moves position() forward. Everything about offsets
 * (m_bodyStart, m_bodyEnd, m_sourceLength) is fixed once from the final answer's headers, and
 * onFinished() compares it with what came to tell a whole body from a cut one.
 */
#include "player/cache/streamfetch.h"
#include "player/cache/upstreampool.h"

#include "core/http/httpclient.h"
#include "core/http/httpclientfactory.h"

#include <QNetworkReply>

using namespace Qt::StringLiterals;

namespace {

// A 304 is not in the list, so it goes on to the caller as a final answer.
bool isRedirectStatus(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// "bytes a-b/total" -> a, b + 1, total (each unset when not a number).
void parseContentRange(const QByteArray &value, std::optional<qint64> &first, std::optional<qint64> &end,
                       std::optional<qint64> &total)
{
    QByteArray v = value.trimmed();
    if (!v.toLower().startsWith("bytes "))
        return;
    v = v.mid(6).trimmed();
    const qsizetype slash = v.indexOf('/');
    const QByteArray span = slash < 0 ? v : v.left(slash);
    if (slash >= 0) {
        bool ok = false;
        const qint64 t = v.mid(slash + 1).trimmed().toLongLong(&ok);
        if (ok)
            total = t;
    }
    const qsizetype dash = span.indexOf('-');
    if (dash <= 0)
        return;
    bool okA = false, okB = false;
    const qint64 a = span.left(dash).trimmed().toLongLong(&okA);
    const qint64 b = span.mid(dash + 1).trimmed().toLongLong(&okB);
    if (okA && okB && b >= a) {
        first = a;
        end = b + 1;
    }
}

} // namespace

// m_hopHeaders is copied from m_request, not from the moved-from parameter, and this relies on
// m_request being declared first in the class.
StreamFetch::StreamFetch(HttpClientFactory *http, Request request, QObject *parent)
    : QObject(parent)
    , m_http(http)
    , m_request(std::move(request))
    , m_hopHeaders(m_request.headers)
{
}

// Disconnecting comes before abort(), because an aborted reply emits finished() and that would run
// onFinished() on an object being destroyed.
StreamFetch::~StreamFetch()
{
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
    }
}

QByteArray StreamFetch::header(const QByteArray &name) const
{
    for (const auto &h : m_headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

QByteArray StreamFetch::sentIfRange() const
{
    // If-Range means nothing without a Range.
    return m_request.rawRange.isEmpty() && !m_request.first ? QByteArray() : m_request.ifRange;
}

void StreamFetch::start()
{
    send(m_request.url);
}

void StreamFetch::send(const QUrl &url)
{
    m_current = url;
    if (!m_http) {
        fail(u"no HTTP client"_s);
        return;
    }
    // Works on a copy for each hop, so the range headers are added afresh and never end up in
    // m_hopHeaders.
    QMap<QString, QString> headers = m_hopHeaders;
    // A raw range wins over first and last. With first = 100 the header is "bytes=100-", and with
    // last = 199 as well it is "bytes=100-199".
    if (!m_request.rawRange.isEmpty())
        headers.insert(u"Range"_s, QString::fromLatin1(m_request.rawRange));
    else if (m_request.first)
        headers.insert(u"Range"_s, u"bytes=%1-%2"_s.arg(*m_request.first)
                                       .arg(m_request.last ? QString::number(*m_request.last) : QString()));
    if (!sentIfRange().isEmpty())
        headers.insert(u"If-Range"_s, QString::fromLatin1(m_request.ifRange));
    // The proxy serves the bytes as the origin stored them.
    headers.insert(u"Accept-Encoding"_s, u"identity"_s);
    // Chosen anew for every hop: a redirect from http to https leaves the pool for the HTTP
    // client.
    QNetworkReply *reply = m_request.pool && UpstreamPool::canServe(url)
                               ? m_request.pool->open(m_request.method, url, headers, m_request.timeoutMs)
                               : m_http->getClient()->openStream(m_request.method, url, headers, m_request.timeoutMs);
    if (!reply) {
        fail(u"the request could not be sent"_s);
        return;
    }
    m_reply = reply;
    reply->setReadBufferSize(m_request.bufferLimit);
    connect(reply, &QNetworkReply::metaDataChanged, this, &StreamFetch::onMetaData);
    // Bytes that come while still Waiting are not announced, as they may belong to a redirect's
    // body. onMetaData() emits dataReady() itself for those already there when the state changes.
    connect(reply, &QNetworkReply::readyRead, this, [this] {
        if (m_state == State::Body)
            Q_EMIT dataReady();
    });
    connect(reply, &QNetworkReply::finished, this, &StreamFetch::onFinished);
}

void StreamFetch::onMetaData()
{
    if (m_state != State::Waiting || !m_reply)
        return;
    const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        return;
    const int code = status.toInt();
    if (isRedirectStatus(code)) {
        const QByteArray location = m_reply->rawHeader("Location");
        if (!location.isEmpty()) {
            // The old reply is detached and disconnected before its abort(), so that its
            // finished() can't end the transfer while the next hop is being set up.
            QNetworkReply *old = std::exchange(m_reply, nullptr);
            old->disconnect(this);
            old->abort();
            old->deleteLater();
            QString refused;
            // The base is the address of this hop, not the first one, and m_hopHeaders goes along
            // because the next send() builds its request from it.
            const std::optional<QUrl> next = HttpClientFactory::redirectTarget(m_current, location, m_hopHeaders,
                                                                               &refused);
            if (!next) {
                fail(refused);
                return;
            }
            if (++m_hops > HttpClientFactory::kMaxRedirects) {
                fail(u"too many redirects"_s);
                return;
            }
            send(*next);
            return;
        }
    }
    // A redirect status without a Location also arrives here and is passed on like any other
    // answer.
    m_status = code;
    for (const auto &pair : m_reply->rawHeaderPairs())
        m_headers << pair;
    bool known = false;
    const qint64 length = m_reply->rawHeader("Content-Length").trimmed().toLongLong(&known);
    if (code == 206) {
        std::optional<qint64> first, end, total;
        parseContentRange(m_reply->rawHeader("Content-Range"), first, end, total);
        // Without a usable Content-Range the start falls back to 0 and the end stays unknown, so
        // onFinished() can't notice a short body.
        m_bodyStart = first.value_or(0);
        m_bodyEnd = end;
        m_sourceLength = total;
    } else {
        // An answer other than 206 counts from the source's first byte, even if a range was asked
        // for: with first = 1000 and a 200, bodyStart() is 0 while requestedFirst() is still 1000.
        m_bodyStart = 0;
        if (known && m_request.method != "HEAD") {
            m_bodyEnd = length;
            if (code == 200)
                m_sourceLength = length;
        } else if (known && code == 200) {
            // The length in a HEAD answer describes a body that won't come, so it tells the source
            // length but sets no m_bodyEnd.
            m_sourceLength = length;
        }
    }
    // Set before the signal, since read() and bytesAvailable() give nothing while Waiting and a
    // slot may want the body at once.
    m_state = State::Body;
    Q_EMIT headersReady();
    if (m_reply && m_reply->bytesAvailable() > 0)
        Q_EMIT dataReady();
}

qint64 StreamFetch::bytesAvailable() const
{
    return m_reply && m_state != State::Waiting ? m_reply->bytesAvailable() : 0;
}

QByteArray StreamFetch::read(qint64 max)
{
    if (!m_reply || m_state == State::Waiting)
        return {};
    QByteArray data = m_reply->read(max);
    m_received += data.size();
    return data;
}

qint64 StreamFetch::read(char *data, qint64 max)
{
    if (!m_reply || m_state == State::Waiting)
        return 0;
    const qint64 n = m_reply->read(data, max);
    // End of data and errors both come back as 0; the caller learns the difference from state()
    // and finished().
    if (n <= 0)
        return 0;
    m_received += n;
    return n;
}

void StreamFetch::onFinished()
{
    if (!m_reply)
        return;
    if (m_state == State::Waiting) {
        // Finished before any status line, or a redirect without a target.
        onMetaData();
        if (m_state == State::Waiting || !m_reply) {
            if (m_state == State::Waiting && m_reply) {
                const QNetworkReply::NetworkError e = m_reply->error();
                fail(e == QNetworkReply::OperationCanceledError && !m_aborted
                         ? HttpClient::timeoutError(m_request.timeoutMs)
                         : m_reply->errorString());
            }
            return;
        }
    }
    const QNetworkReply::NetworkError e = m_reply->error();
    // Whatever is left in the reply still belongs to the body.
    if (m_reply->bytesAvailable() > 0)
        Q_EMIT dataReady();
    QString error;
    if (m_aborted) {
        error = u"cancelled"_s;
    } else if (e == QNetworkReply::OperationCanceledError) {
        // A cancelled reply without a call to abort() on this object is taken to be the timeout.
        error = HttpClient::timeoutError(m_request.timeoutMs);
    } else if (e != QNetworkReply::NoError && isSuccess()) {
        // Qt reports statuses such as 404 as reply errors too. Those end as Done, and the caller
        // judges them by status(); only a successful answer that breaks off is a failure.
        error = m_reply->errorString();
    } else if (isSuccess() && m_bodyEnd && m_request.method != "HEAD"
               && position() + (m_reply ? m_reply->bytesAvailable() : 0) < *m_bodyEnd) {
        // Unread bytes count as received. With m_bodyEnd = 1000, position() = 600 and 100 bytes
        // waiting, 300 are missing.
        error = u"the connection closed %1 bytes before the end of the body"_s.arg(
            *m_bodyEnd - position() - (m_reply ? m_reply->bytesAvailable() : 0));
    }
    if (!error.isEmpty()) {
        m_error = error;
        m_state = State::Failed;
    } else {
        m_state = State::Done;
    }
    Q_EMIT finished();
}

void StreamFetch::fail(const QString &error)
{
    // The first outcome stays: a later failure changes neither the error nor the state.
    if (m_state == State::Done || m_state == State::Failed)
        return;
    m_error = error;
    m_state = State::Failed;
    Q_EMIT finished();
}

void StreamFetch::abort()
{
    if (!isActive())
        return;
    m_aborted = true;
    if (m_reply) {
        // The reply's own finished() must not reach onFinished(); fail() below reports the end
        // instead, so finished() is emitted before abort() returns.
        m_reply->disconnect(this);
        m_reply->abort();
    }
    fail(u"cancelled"_s);
}
