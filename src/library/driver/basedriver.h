#pragma once

#include "library/driver/drivercontext.h"
#include "library/driver/driverresult.h"
#include "library/records/serverinfobean.h"

#include <QCoroTask>
#include <QMap>
#include <QString>
#include <QUrl>

#include <optional>

using HeaderMap = QMap<QString, QString>;

// The base of every driver: the library it serves and its last built request headers.
// Operations answer a DriverResult and never throw.
class BaseDriver
{
public:
    explicit BaseDriver(DriverContext context);
    virtual ~BaseDriver();
    BaseDriver(const BaseDriver &) = delete;
    BaseDriver &operator=(const BaseDriver &) = delete;

    // The class name used in log lines ("EmbyDriver").
    virtual QString driverName() const = 0;

    // Taken as available unless a driver tests its server.
    virtual QCoro::Task<DriverResult<QVariant>> checkAvailable();
    // Signs in; answers the library record with the new login state in extend.
    virtual QCoro::Task<DriverResult<LibraryBean>> login();
    virtual QCoro::Task<DriverResult<ServerInfoBean>> getServerSummary();
    // Builds the request headers; a driver that stores them keeps them in headers().
    virtual QCoro::Task<HeaderMap> buildHeaders();

    const DriverContext &context() const { return m_context; }
    LibraryBean &library() { return *m_context.library; }
    const LibraryBean &library() const { return *m_context.library; }
    const HeaderMap &headers() const { return m_headers; }
    // The headers for a request to `url` that the driver does not make itself (the player's, a
    // redirect check's). A driver whose headers hold a credential for some hosts only leaves it
    // out for the others.
    virtual HeaderMap headersFor(const QUrl &url) const
    {
        Q_UNUSED(url);
        return m_headers;
    }

    // How the play step opens this library's links.
    // Whether a ".strm" link is read for the address it names; false where the server reads them.
    virtual bool readsStrm() const { return true; }
    // Whether a play link is followed through its redirects before the player gets it.
    virtual bool followsRedirects() const { return false; }
    // Whether `link` is a web page of the source that a page parse turns into a media address.
    virtual bool isPlayPage(const QString &link) const
    {
        Q_UNUSED(link);
        return false;
    }
    // The folder the library's own local ".strm" files lie under; none for a library of remote
    // files, whose local ".strm" links are never read.
    virtual std::optional<QString> localRoot() const { return std::nullopt; }
    // The headers the player sends with `link`: all of headersFor(link) on the library's own
    // origin (scheme, host, port), only "User-Agent" on any other.
    virtual HeaderMap playerHeaders(const QUrl &link) const;
    // How the music player opens a song: a song's ".strm" link is read whatever the library (a
    // media server reads only its videos' ones). The player sends `headers` (the ones the driver
    // built) with `link` on the library's own origin, only their "User-Agent" on any other.
    virtual bool readsSongStrm() const { return true; }
    virtual HeaderMap songPlayerHeaders(const QUrl &link, const HeaderMap &headers) const;

    // The cookie text of the cookie-login drives: the trimmed account.
    QString getCookie() const;

protected:
    // The "User-Agent" entries of `headers` (any letter case), nothing else.
    static HeaderMap userAgentOnly(const HeaderMap &headers);
    void setHeaders(HeaderMap headers) { m_headers = std::move(headers); }
    // Starts the header build without waiting for it (drivers rebuild them before each request).
    // Call from the most derived constructor.
    void startHeaderBuild();
    // "<DriverName> <operation> => <error>" at level error.
    void logFailure(const QString &operation, const QString &error) const;

private:
    DriverContext m_context;
    HeaderMap m_headers;
};
