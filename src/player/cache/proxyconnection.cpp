/*
 * Leads a player's request from its path to a running responder and holds what the responders
 * share. serveRequest finds the stream by the token, checks that it fits the kind of address and
 * starts the responder that makeResponder picks. A Range header is handled in two stages: parse
 * needs no length, and resolve turns the result into a byte span once the length of the source is
 * known. A responder counts as a reader of its stream from construction to destruction.
 */
#include "player/cache/proxyconnection.h"

#include <QRandomGenerator>
#include <QTcpSocket>

using namespace Qt::StringLiterals;

namespace streamproxy {

// Four 32-bit words from the system's random generator, written as 32 hex digits.
QString randomToken()
{
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(words), sizeof words).toHex());
}

ProxyRange ProxyRange::parse(const QByteArray &header)
{
    ProxyRange r;
    QByteArray v = header.trimmed();
    if (v.isEmpty())
        return r;
    // Stays Invalid until a form has been read completely. "bytes=100-199" gives FromTo with 100
    // and 199, "bytes=-500" gives Suffix with 500 in b, while "bytes=200-100" and "bytes=-0"
    // remain Invalid.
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

// With a length of 1000, "900-5000" is cut to 900 to 999, "-500" gives 500 to 999, a suffix longer
// than the source starts at 0, and a start of 1000 gives none. An invalid header is treated like
// an absent one and gets the whole source.
std::optional<std::pair<qint64, qint64>> ProxyRange::resolve(qint64 length) const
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

void serveRequest(HttpConnection &connection, StreamCacheManager *manager, const ProxyRequest &request)
{
    const qsizetype query = request.target.indexOf('?');
    const QByteArray path = query < 0 ? request.target : request.target.left(query);
    const QList<QByteArray> parts = path.split('/');
    CacheStream *stream = nullptr;
    // The path begins with a slash, so parts[0] is empty and the kind letter is parts[1].
    if (parts.value(1) == "t" && parts.size() >= 4) {
        // "/t/<token>/<name>": a manifest's segment address, or its template as the player filled it in
        const QByteArray prefix = "/t/" + parts[2] + '/';
        // The name is everything after the prefix, not parts[3], because a name may itself contain
        // slashes.
        stream = manager->streamForMount(QString::fromLatin1(parts[2]), QString::fromLatin1(path.mid(prefix.size())));
        if (!stream || stream->isDisposed() || stream->kind() != CacheStream::Kind::Media) {
            connection.respond(404);
            return;
        }
    } else {
        // "/s/<token>/<name>" or "/p/<token>/<name>"
        stream = parts.size() >= 3 ? manager->streamForToken(QString::fromLatin1(parts[2])) : nullptr;
        const bool wantsPlaylist = parts.value(1) == "p";
        if (!stream || stream->isDisposed() || (parts.value(1) != "s" && !wantsPlaylist)
            || wantsPlaylist != (stream->kind() == CacheStream::Kind::Playlist)) {
            connection.respond(404);
            return;
        }
    }
    Responder *r = makeResponder(&connection, manager, stream, request);
    // Registered before it starts, because start can complete the answer at once.
    connection.setExchange(r);
    r->start();
}

Responder::Responder(HttpConnection *connection, StreamCacheManager *manager, CacheStream *stream, ProxyRequest request)
    : QObject(connection)
    , m_connection(connection)
    , m_manager(manager)
    , m_stream(stream)
    , m_request(std::move(request))
    , m_head(m_request.method == "HEAD")
{
    if (stream)
        stream->addReader();
}

// The stream may have been destroyed before its reader, in which case there is no count left to
// lower.
Responder::~Responder()
{
    if (m_stream)
        m_stream->removeReader(this);
}

} // namespace streamproxy
