#pragma once

#include "core/http/httpclient.h"
#include "library/driver/basedriver.h"

#include <QJsonObject>
#include <QStringList>
#include <QUrl>

// Where the cookie of a cookie-login drive (the whole cookie text kept in the library's account)
// may travel, and which answers may change it. The cookie goes only to the drive's own hosts and
// to hosts under its download domains, over http or https; Set-Cookie is taken only from answers
// of the drive's own hosts, and a cookie whose Domain attribute does not cover the answering host
// is refused.
class DriveCookies
{
public:
    DriveCookies() = default;
    // `hosts`: the drive's API and web hosts, as addresses or bare host names (compared exactly,
    // without letter case). `downloadDomains`: domains whose hosts (the domain itself and every
    // host below it) get the cookie as well.
    DriveCookies(const QStringList &hosts, const QStringList &downloadDomains);

    // The domains of a suffix setting: separated by ",", ";" or blanks, a leading "." dropped,
    // lower-cased, empty parts left out.
    static QStringList parseDomainList(const QString &text);
    // The lower-cased host of an address ("https://a.b/x") or of a bare host name; empty when none.
    static QString hostOf(const QString &addressOrHost);
    // Whether `host` lies in `domain`: equal, or ending in "." + domain (letter case ignored).
    static bool domainMatches(const QString &host, const QString &domain);

    const QStringList &hosts() const { return m_hosts; }
    const QStringList &downloadDomains() const { return m_domains; }

    // One of the drive's own hosts, over http or https.
    bool isDriveHost(const QUrl &url) const;
    // A drive host or a host under a download domain, over http or https.
    bool sendsCookieTo(const QUrl &url) const;
    // `headers` for a request to `url`: every Cookie entry removed when that host gets no cookie.
    HeaderMap headersFor(const QUrl &url, HeaderMap headers) const;

    // The cookie text with the cookies `answer` set merged in (each replaces its name's value or is
    // appended). Only an answer of a drive host counts (its address after redirects); a value with
    // a Domain attribute that the answering host does not lie in is skipped; `names`, when not
    // empty, limits the cookies taken. Values without "=" or with an empty name are skipped.
    QString mergeAnswer(const QString &cookie, const HttpResponse &answer, const QStringList &names = {}) const;

private:
    QStringList m_hosts;
    QStringList m_domains;
};

// Keeps a changed cookie text: the in-memory record gets account = `cookie`, an empty password
// and its extend without "cookie" and with `extendSet`'s keys; the stored record gets the same
// changes through the context's state saver, its other extend keys (the folder tab's "lastPath")
// kept. The in-memory extend is encoded once.
void storeDriveCookie(const DriverContext &context, const QString &cookie, const QJsonObject &extendSet = {});
