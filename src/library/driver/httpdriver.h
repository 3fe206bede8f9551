#pragma once

#include "core/http/httpclientfactory.h"
#include "library/driver/basedriver.h"
#include "library/driver/driverservices.h"

// A driver that talks HTTP through one client of the factory, taken once at construction.
class HttpDriver : public BaseDriver
{
public:
    HttpDriver(DriverContext context, DriverServices services);

    const HttpClientPtr &client() const { return m_client; }
    const DriverServices &services() const { return m_services; }

    // The user agent of this library's requests.
    QString userAgent() const;

    // A drive path in one form: trimmed, a leading "/", runs of "/" collapsed; blank gives "/".
    // A closing "/" is neither added nor removed.
    static QString normalizePath(const QString &path);
    // The same with a closing "/": the form of a folder path.
    static QString normalizeDirPath(const QString &path);

protected:
    // Takes the factory's client for `key` (the library's address unless given); a second call
    // or a failure is logged as "initDio error:" and leaves the driver without a client.
    void initHttpClient(std::optional<QString> key = std::nullopt);
    // Builds the headers and sends; the request's own headers win over the built ones.
    QCoro::Task<HttpResponse> request(HttpRequest request);
    // Sends as given, with no built headers; without a client the answer is the error "no HTTP client".
    QCoro::Task<HttpResponse> sendAsGiven(HttpRequest request);
    // The availability test of a server root: a GET of the library's address with the current
    // headers. 200 answers true, another accepted status its failure; a failed transfer answers
    // its text, which is also put in `error` for the caller's log.
    QCoro::Task<DriverResult<QVariant>> probeRoot(std::optional<int> timeoutMs, QString *error);
    // User-Agent and the library's own header entries (values as text).
    HeaderMap baseHeaders() const;

private:
    DriverServices m_services;
    HttpClientPtr m_client;
};

// The user agent for requests to a library: its own text, else the media-server agent for
// Emby and Jellyfin, else the general one.
QString getLibraryUserAgent(const LibraryBean &library, const DriverServices &services);

// Follows up to five redirects of a play address by hand and answers the last address reached;
// never fails (errors are logged as "302获取失败: "). The factory's redirect rules hold: credential
// headers stay with their origin, and a redirect to anything but http or https answers `url` as given.
QCoro::Task<QString> resolveRedirectUrl(HeaderMap headers, LibraryBean library, QString url, DriverServices services);

// Whether a header can go on the wire: the name is an HTTP token (RFC 9110) and the value holds no
// CR, LF or NUL.
bool isSendableHeader(const QString &name, const QString &value);

// Sets a header, replacing every entry of the same name in any letter case.
void setHeaderValue(HeaderMap &headers, const QString &name, const QString &value);

// Sets `name` in a cookie text: replaces the first "name=" part or appends it; parts joined by "; ".
QString setCookieValue(const QString &cookie, const QString &name, const QString &value);

// Merges the cookies of "set-cookie" header values ("name=value; Path=/...") into a cookie text.
QString mergeSetCookies(const QString &cookie, const QList<QByteArray> &setCookieValues);

// Why a request failed: no answer (refused, unknown host, time-out), a body cut short, or the
// cause of the answer's status.
FailureCause failureCauseOf(const HttpResponse &response);

// The loggable text of a failed transfer or of a refused answer ("HTTP 401 Unauthorized: <address>"),
// secrets masked.
QString httpFailureText(const HttpResponse &response);
