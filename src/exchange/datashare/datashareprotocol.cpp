/*
 * Decides which requests the receiving server takes and builds its answers, with no input or
 * output of its own and no state kept between calls. refusal is meant to run before routing: it
 * goes from the peer's address to the body's type and returns an answer at the first check that
 * fails. A route's answer comes from one of the small builders, and encodeFor may then replace its
 * body, so it belongs after the body is final. bodyAsUtf8 brings a request's bytes into one
 * encoding before they are parsed.
 */
#include "exchange/datashare/datashareprotocol.h"

#include "core/http/gzipbody.h"

#include <QStringDecoder>

using namespace Qt::StringLiterals;

namespace DataShareProtocol {

namespace {

const QByteArray kTextType = "text/plain; charset=utf-8";

Answer text(int status, const QByteArray &body)
{
    // The nosniff header matters most for pong, which echoes the caller's text: a browser must not
    // take it for HTML.
    return {status, body, {{"Content-Type", kTextType}, {"X-Content-Type-Options", "nosniff"}}, false};
}

// The media type of a Content-Type value, lower case, without its parameters.
QByteArray mediaType(const QByteArray &value)
{
    const qsizetype semicolon = value.indexOf(';');
    return (semicolon < 0 ? value : value.left(semicolon)).trimmed().toLower();
}

// The charset parameter of a Content-Type value, lower case; empty when none is named.
QByteArray charsetOf(const QByteArray &value)
{
    const QList<QByteArray> parts = value.split(';');
    // Part 0 is the media type itself, so the parameters start at 1.
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray p = parts[i].trimmed();
        const qsizetype eq = p.indexOf('=');
        if (eq > 0 && p.left(eq).trimmed().toLower() == "charset") {
            QByteArray v = p.mid(eq + 1).trimmed();
            // Turns "UTF-8" in quotes into the bare name. The length test keeps a lone quote,
            // which both starts and ends with one, from passing as a pair.
            if (v.size() >= 2 && v.startsWith('"') && v.endsWith('"'))
                v = v.mid(1, v.size() - 2);
            return v.toLower();
        }
    }
    return {};
}

// The first item named gzip decides: "deflate, gzip;q=0.5" gives true, "gzip;q=0" gives false. A
// "*" is not looked at, so it alone leaves the answer uncompressed.
bool acceptsGzip(const QByteArray &acceptEncoding)
{
    const QList<QByteArray> items = acceptEncoding.split(',');
    for (const QByteArray &item : items) {
        const QList<QByteArray> parts = item.split(';');
        if (parts.value(0).trimmed().toLower() != "gzip")
            continue;
        for (qsizetype i = 1; i < parts.size(); ++i) {
            const QByteArray p = parts[i].trimmed().toLower().replace(' ', "");
            if (p.startsWith("q=") && p.mid(2).toDouble() <= 0.0)
                return false;
        }
        return true;
    }
    return false;
}

// A dotted quad of four decimal numbers up to 255.
bool isIpv4Literal(const QByteArray &text)
{
    const QList<QByteArray> parts = text.split('.');
    if (parts.size() != 4)
        return false;
    for (const QByteArray &part : parts) {
        // At most three digits, so toInt below cannot overflow. Leading zeros pass.
        if (part.isEmpty() || part.size() > 3)
            return false;
        for (const char c : part)
            if (c < '0' || c > '9')
                return false;
        if (part.toInt() > 255)
            return false;
    }
    return true;
}

} // namespace

Answer pong(const QByteArray &q)
{
    // The limit applies to decoded text, so it cannot cut a UTF-8 sequence in half. The body may
    // hold more bytes than that: 256 characters of three bytes each make 5 + 768 = 773.
    const QString value = QString::fromUtf8(q).left(kMaxPingChars);
    return text(200, "pong " + value.toUtf8());
}

Answer received()
{
    return {200, {}, {{"Content-Type", "application/json"}}, false};
}

Answer badRequest()
{
    return text(400, "Bad Request");
}

Answer routeNotFound()
{
    return text(404, "Route not found");
}

Answer refused(int status, bool close)
{
    Answer a = text(status, httpReasonPhrase(status));
    a.close = close;
    return a;
}

void encodeFor(const HttpServerRequest &request, Answer &answer)
{
    // An empty body, as from received(), must stay empty; gzip would turn it into a header and
    // trailer.
    if (answer.body.isEmpty() || !acceptsGzip(request.header("Accept-Encoding")))
        return;
    const QByteArray packed = gzipCompress(answer.body);
    // Without a packed result the answer goes out as it was, with neither of the two headers
    // below.
    if (packed.isEmpty())
        return;
    answer.body = packed;
    answer.headers << qMakePair(QByteArray("Content-Encoding"), QByteArray("gzip"))
                   << qMakePair(QByteArray("Vary"), QByteArray("Accept-Encoding"));
}

HttpServerLimits serverLimits()
{
    HttpServerLimits limits;
    limits.maxRequestLineBytes = 8 * 1024;
    limits.maxHeaderBytes = 16 * 1024;
    limits.maxBodyBytes = 1024 * 1024;
    limits.maxConnections = 8;
    limits.answerOverflow = false;
    limits.idleTimeoutMs = 10000;
    limits.incompleteStatus = 408;
    return limits;
}

bool isServedPeer(const QHostAddress &peer)
{
    bool mapped = false;
    // The flag tells whether the peer has an IPv4 form at all. A plain IPv6 peer has none and is
    // refused, ::1 included.
    const quint32 v4 = peer.toIPv4Address(&mapped);
    if (!mapped)
        return false;
    const auto inNet = [v4](quint32 net, int bits) { return (v4 >> (32 - bits)) == (net >> (32 - bits)); };
    return inNet(0x7F000000u, 8) || inNet(0x0A000000u, 8) || inNet(0xAC100000u, 12) || inNet(0xC0A80000u, 16)
           || inNet(0xA9FE0000u, 16);
}

bool isJsonContentType(const QByteArray &value)
{
    return mediaType(value) == "application/json";
}

bool isAcceptedHost(const QByteArray &host)
{
    QByteArray name = host;
    const qsizetype colon = host.lastIndexOf(':');
    if (colon >= 0) {
        const QByteArray port = host.mid(colon + 1);
        if (port.isEmpty() || port.size() > 5)
            return false;
        for (const char c : port)
            if (c < '0' || c > '9')
                return false;
        if (port.toInt() > 65535)
            return false;
        name = host.left(colon);
    }
    return name.compare("localhost", Qt::CaseInsensitive) == 0 || isIpv4Literal(name);
}

std::optional<Answer> refusal(const HttpServerRequest &request, const QHostAddress &peer)
{
    if (!isServedPeer(peer))
        return refused(403, true);
    if (!isAcceptedHost(request.header("Host")))
        return refused(400);
    // The mere presence of the header refuses the request; its value is not read.
    for (const auto &h : request.headers)
        if (h.first.compare("Origin", Qt::CaseInsensitive) == 0)
            return refused(403);
    if (request.method == "POST") {
        bool hasLength = false;
        for (const auto &h : request.headers)
            hasLength = hasLength || h.first.compare("Content-Length", Qt::CaseInsensitive) == 0;
        // The core takes a request without a length as bodiless; what follows may be its body.
        if (!hasLength)
            return refused(411, true);
        if (!isJsonContentType(request.header("Content-Type")))
            return refused(415);
    }
    return std::nullopt;
}

QByteArray bodyAsUtf8(const HttpServerRequest &request)
{
    const QByteArray charset = charsetOf(request.header("Content-Type"));
    if (charset.isEmpty() || charset == "utf-8" || charset == "utf8")
        return request.body;
    // A charset name Qt does not know leaves the bytes as sent. With iso-8859-1 the byte E9
    // becomes C3 A9.
    QStringDecoder decoder(charset.constData());
    if (!decoder.isValid())
        return request.body;
    const QString text = decoder.decode(request.body);
    return text.toUtf8();
}

} // namespace DataShareProtocol
