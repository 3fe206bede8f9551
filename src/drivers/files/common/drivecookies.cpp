/*
 * Decides which requests may carry a drive's cookie text and folds Set-Cookie answers back into
 * it. The constructor normalises hosts and domains to lower case without duplicates, and the tests
 * compare against those lists. Outgoing requests go through headersFor and the wider
 * sendsCookieTo, while mergeAnswer asks the narrower isDriveHost, so a download host can receive
 * the cookie but not change it. The class holds no cookie text itself: mergeAnswer returns a new
 * text, which storeDriveCookie can write to the library record.
 */
#include "drivers/files/common/drivecookies.h"

#include "library/driver/httpdriver.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

DriveCookies::DriveCookies(const QStringList &hosts, const QStringList &downloadDomains)
{
    for (const QString &h : hosts) {
        const QString host = hostOf(h);
        // An empty host must stay out of the list, or isDriveHost would accept an http address
        // that has no host.
        if (!host.isEmpty() && !m_hosts.contains(host))
            m_hosts << host;
    }
    for (const QString &d : downloadDomains) {
        // One entry may itself hold several domains: "a.com; .B.com" adds "a.com" and "b.com".
        const QStringList parsed = parseDomainList(d);
        for (const QString &domain : parsed)
            if (!m_domains.contains(domain))
                m_domains << domain;
    }
}

QStringList DriveCookies::parseDomainList(const QString &text)
{
    static const QRegularExpression separators(u"[,;\\s]+"_s);
    QStringList out;
    for (QString part : text.split(separators, Qt::SkipEmptyParts)) {
        // domainMatches puts its own dot in front of the domain, so a kept one would stop hosts
        // from matching. A part made only of dots ends up empty and is dropped below.
        while (part.startsWith(u'.'))
            part.remove(0, 1);
        part = part.toLower();
        if (!part.isEmpty() && !out.contains(part))
            out << part;
    }
    return out;
}

QString DriveCookies::hostOf(const QString &addressOrHost)
{
    const QString t = addressOrHost.trimmed();
    if (t.isEmpty())
        return {};
    if (t.contains(u"://"_s))
        return QUrl(t).host().toLower();
    // QUrl reads text without a scheme as a path with no host, so one is put in front:
    // "A.b:8443/x" gives "a.b".
    return QUrl(u"https://"_s + t).host().toLower();
}

bool DriveCookies::domainMatches(const QString &host, const QString &domain)
{
    if (host.isEmpty() || domain.isEmpty())
        return false;
    const QString h = host.toLower();
    const QString d = domain.toLower();
    // The added dot keeps the match on a label border: "x.a.com" lies in "a.com", "xa.com" does
    // not.
    return h == d || h.endsWith(u'.' + d);
}

namespace {

bool driveCookieWebScheme(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == u"https" || scheme == u"http";
}

} // namespace

bool DriveCookies::isDriveHost(const QUrl &url) const
{
    return driveCookieWebScheme(url) && m_hosts.contains(url.host().toLower());
}

bool DriveCookies::sendsCookieTo(const QUrl &url) const
{
    if (isDriveHost(url))
        return true;
    // A false isDriveHost may mean a wrong host or a wrong scheme, so the scheme is tested again
    // before the domains.
    if (!driveCookieWebScheme(url))
        return false;
    const QString host = url.host().toLower();
    for (const QString &d : m_domains)
        if (domainMatches(host, d))
            return true;
    return false;
}

HeaderMap DriveCookies::headersFor(const QUrl &url, HeaderMap headers) const
{
    if (sendsCookieTo(url))
        return headers;
    for (auto it = headers.begin(); it != headers.end();)
        it = it.key().compare(u"Cookie"_s, Qt::CaseInsensitive) == 0 ? headers.erase(it) : std::next(it);
    return headers;
}

QString DriveCookies::mergeAnswer(const QString &cookie, const HttpResponse &answer, const QStringList &names) const
{
    if (!isDriveHost(answer.url))
        return cookie;
    const QString host = answer.url.host().toLower();
    QString merged = cookie;
    for (const QByteArray &raw : answer.headerValues("set-cookie")) {
        const QStringList parts = QString::fromUtf8(raw).split(u';');
        const QString pair = parts.first();
        // Only the first "=" splits the pair, so "a=b=c" gives the name "a" and the value "b=c".
        const qsizetype eq = pair.indexOf(u'=');
        if (eq <= 0)
            continue;
        const QString name = pair.left(eq).trimmed();
        if (name.isEmpty() || (!names.isEmpty() && !names.contains(name)))
            continue;
        bool covered = true;
        // Starts at 1 because part 0 is the pair itself; a cookie that is named "domain" is not
        // taken for the attribute. For the host "api.a.com", "Domain=.a.com" covers it and
        // "Domain=b.com" does not.
        for (qsizetype i = 1; i < parts.size(); ++i) {
            const QString attribute = parts.at(i).trimmed();
            const qsizetype aeq = attribute.indexOf(u'=');
            if (aeq < 0 || attribute.left(aeq).trimmed().compare(u"domain"_s, Qt::CaseInsensitive) != 0)
                continue;
            QString domain = attribute.mid(aeq + 1).trimmed();
            while (domain.startsWith(u'.'))
                domain.remove(0, 1);
            // An empty Domain attribute is ignored (host-only cookie); the last one counts.
            covered = domain.isEmpty() || domainMatches(host, domain);
        }
        if (!covered)
            continue;
        merged = setCookieValue(merged, name, pair.mid(eq + 1).trimmed());
    }
    return merged;
}

void storeDriveCookie(const DriverContext &context, const QString &cookie, const QJsonObject &extendSet)
{
    LibraryBean &lib = *context.library;
    lib.account = cookie;
    lib.password = QString();
    QJsonObject extend = lib.extendMap();
    extend.remove(u"cookie"_s);
    for (auto it = extendSet.begin(); it != extendSet.end(); ++it)
        extend.insert(it.key(), it.value());
    lib.setExtendMap(extend);
    // Without a saver or a library id the change stays in the in-memory record only.
    if (!context.saveLibraryState || !lib.id)
        return;
    LibraryStatePatch patch;
    patch.id = lib.idValue();
    patch.account = cookie;
    patch.password = QString();
    patch.extendSet = extendSet;
    patch.extendRemove = QStringList{u"cookie"_s};
    context.saveLibraryState(patch);
}
