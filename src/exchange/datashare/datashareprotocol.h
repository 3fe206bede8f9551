#pragma once

#include "core/httpserver/httpserver.h"

#include <QByteArray>
#include <QHostAddress>

#include <optional>

// The wire protocol between two installations on one network: the routes, the answers, what the
// receiving server accepts and whom it serves.
namespace DataShareProtocol {

inline constexpr quint16 kPort = 8188;
inline constexpr qsizetype kMaxPingChars = 256;
// Receive dialogs (confirmations and API lists) that may wait for the user at once.
inline constexpr int kMaxPendingDialogs = 3;

inline constexpr char kPingPath[] = "/ping";
inline constexpr char kLibraryPath[] = "/library/send";
inline constexpr char kDanMuPath[] = "/danMu/send";
inline constexpr char kEpgPath[] = "/epg/send";
inline constexpr char kCmsParsePath[] = "/cmsParse/send";

// One answer of the receiving server; with `close` the connection ends after it.
struct Answer
{
    int status = 200;
    QByteArray body;
    HttpHeaders headers;
    bool close = false;
};

// 200 "pong " + q, q cut at kMaxPingChars characters, as plain UTF-8 text that is never sniffed.
Answer pong(const QByteArray &q);
// A list taken in: 200, empty body, JSON content type.
Answer received();
// 400 "Bad Request".
Answer badRequest();
// 404 "Route not found".
Answer routeNotFound();
// A request refused before any route: `status`, its reason phrase as text.
Answer refused(int status, bool close = false);

// Compresses the answer's body with gzip when the request accepts that encoding.
void encodeFor(const HttpServerRequest &request, Answer &answer);

// Request line 8 KiB, head 16 KiB, body 1 MiB, 8 connections (more are closed at once), 10 s to
// complete a request (then 408) and 10 s of keep-alive idleness.
HttpServerLimits serverLimits();

// Peers on loopback, 10/8, 172.16/12, 192.168/16 and 169.254/16, IPv4-mapped forms included.
bool isServedPeer(const QHostAddress &peer);
// "application/json", with parameters (a charset) allowed.
bool isJsonContentType(const QByteArray &value);
// An IPv4 literal or "localhost", each with an optional port.
bool isAcceptedHost(const QByteArray &host);
// The answer for a request that no route may see: a peer outside the local ranges (403, close),
// a foreign Host (400), a browser page's Origin (403), a POST without Content-Length (411, close)
// or with another content type (415). None for a request that may go on.
std::optional<Answer> refusal(const HttpServerRequest &request, const QHostAddress &peer);

// The request's body as UTF-8: bytes in another charset named by the content type are converted.
QByteArray bodyAsUtf8(const HttpServerRequest &request);

} // namespace DataShareProtocol
