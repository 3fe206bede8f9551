/*
 * Lists one folder of a WebDAV share by sending a PROPFIND and turning the XML answer into
 * entries. readDir cleans the folder path, has urlOf build the encoded address, sends the request,
 * then passes the body to parseMultistatus on a pool thread. Paths are compared as decoded
 * segments, so differences in percent-encoding or a closing slash do not matter. Failures come
 * back as text and a cause in the listing, with status and body when the server gave them. Headers
 * and timeout are copied into the request, so changing them affects later reads only.
 */
#include "drivers/files/webdavclient.h"

#include "core/http/httpclientfactory.h"
#include "library/driver/httpdriver.h"
#include "library/files/filetypeutil.h"

#include <QCoroFuture>
#include <QXmlStreamReader>
#include <QtConcurrent>

using namespace Qt::StringLiterals;

namespace {

const QString kDavNamespace = u"DAV:"_s;

// A member as the answer describes it, before its address is checked.
struct DavResponseRecord
{
    QString href;
    bool collection = false;
    qint64 size = 0;
};

// Decoded path segments of an encoded path; ".." takes one back. None when ".." leaves the top or
// a segment decodes to something no name can hold ("/" or NUL).
std::optional<QStringList> davDecodedSegments(const QString &encodedPath)
{
    // Works as a stack: "/dav/a/../b%20c/" gives "dav", "b c". Each segment is decoded before it
    // is tested, so "%2e%2e" counts as ".." and an encoded slash cannot pass as part of a name.
    QStringList out;
    for (const QString &raw : encodedPath.split(u'/', Qt::SkipEmptyParts)) {
        const QString segment = QString::fromUtf8(QByteArray::fromPercentEncoding(raw.toLatin1()));
        if (segment.contains(u'/') || segment.contains(QChar(0)))
            return std::nullopt;
        if (segment == u"."_s)
            continue;
        if (segment == u".."_s) {
            if (out.isEmpty())
                return std::nullopt;
            out.removeLast();
            continue;
        }
        out << segment;
    }
    return out;
}

QString davEncodedPath(const QString &cleanPath)
{
    // Encodes segment by segment so that the separators survive: "/a b/c#d" becomes
    // "/a%20b/c%23d". The root has no parts and stays "/", which is why the closing slash is added
    // only when there are some.
    QStringList parts;
    for (const QString &segment : cleanPath.split(u'/', Qt::SkipEmptyParts))
        parts << QString::fromLatin1(QUrl::toPercentEncoding(segment));
    QString out = u'/' + parts.join(u'/');
    if (cleanPath.endsWith(u'/') && !parts.isEmpty())
        out += u'/';
    return out;
}

// The props of one propstat count unless its status says otherwise ("HTTP/1.1 404 Not Found").
bool davPropstatApplies(const QString &status)
{
    const QString s = status.simplified();
    if (s.isEmpty())
        return true;
    // The code is the second word: "HTTP/1.1 200 OK" applies, while a status of a single word does
    // not.
    const QStringList parts = s.split(u' ');
    return parts.size() >= 2 && parts[1].startsWith(u'2');
}

bool isDav(const QXmlStreamReader &r, QLatin1StringView name)
{
    // Compares the namespace and local name, so the prefix a server picks, such as "d:" or "D:",
    // makes no difference.
    return r.namespaceUri() == kDavNamespace && r.name() == name;
}

} // namespace

WebDavClient::WebDavClient(HttpClientPtr http, QString baseUrl)
    : m_http(std::move(http))
    , m_baseUrl(std::move(baseUrl))
{
}

std::optional<QUrl> WebDavClient::urlOf(const QString &path, bool folder) const
{
    // The path is cleaned before anything is joined, so a refused path gives no address at all.
    const std::optional<QString> clean = LibraryPath::clean(path, folder);
    if (!clean)
        return std::nullopt;
    QUrl base(m_baseUrl.trimmed(), QUrl::TolerantMode);
    if (!base.isValid() || base.host().isEmpty())
        return std::nullopt;
    // The share's own path is taken in encoded form and loses its closing slashes because the
    // encoded path starts with one: "/dav/" and "/Films/a b/" give "/dav/Films/a%20b/".
    QString basePath = base.path(QUrl::FullyEncoded);
    while (basePath.endsWith(u'/'))
        basePath.chop(1);
    // A query or fragment left in place would come before the appended path in the joined text.
    // The path is emptied because basePath is added by hand.
    base.setQuery(QString());
    base.setFragment(QString());
    base.setPath(QString());
    const QString full = base.toString(QUrl::FullyEncoded) + basePath + davEncodedPath(*clean);
    return QUrl::fromEncoded(full.toLatin1(), QUrl::StrictMode);
}

QCoro::Task<WebDavListing> WebDavClient::readDir(QString folderPath)
{
    WebDavListing out;
    const std::optional<QString> folder = LibraryPath::clean(folderPath, true);
    // urlOf cleans the path itself and hides why it failed. The separate cleaning above tells a
    // bad folder from a bad share address, and its result is the prefix of the entries' paths.
    const std::optional<QUrl> url = urlOf(folderPath, true);
    if (!folder || !url || !url->isValid()) {
        out.error = folder ? u"the share address is not valid"_s : u"the folder lies outside the share"_s;
        co_return out;
    }
    if (!m_http) {
        out.error = u"no HTTP client"_s;
        co_return out;
    }
    HttpRequest request;
    request.method = "PROPFIND";
    request.url = url->toString(QUrl::FullyEncoded);
    request.headers = m_headers;
    // Set after the client's own headers, so these values win over equal keys there. Depth 1 asks
    // for the folder and its direct members, not the whole tree.
    request.headers.insert(u"Depth"_s, u"1"_s);
    request.headers.insert(u"Content-Type"_s, u"application/xml; charset=utf-8"_s);
    request.body = QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                                     "<d:propfind xmlns:d=\"DAV:\"><d:prop><d:resourcetype/>"
                                     "<d:getcontentlength/></d:prop></d:propfind>");
    request.timeoutMs = m_timeoutMs;
    request.maxBodyBytes = kMaxAnswerBytes;
    // The local copy keeps the HTTP client alive while the coroutine is suspended. After this
    // send, readDir uses no member of the object any more.
    HttpClientPtr http = m_http;
    auto sent = http->send(std::move(request));
    const HttpResponse answer = co_await std::move(sent);
    // Filled before the checks below, so a failed listing still carries what the server said.
    out.status = answer.status;
    out.body = answer.body;
    if (!answer.error.isEmpty()) {
        out.error = answer.error;
        out.cause = failureCauseOf(answer);
        co_return out;
    }
    if (!answer.valid || !answer.status || *answer.status < 200 || *answer.status >= 300) {
        out.cause = failureCauseOf(answer);
        out.error = u"PROPFIND answered "_s + QString::number(answer.status.value_or(-1)) + u' ' + answer.statusText;
        co_return out;
    }
    // A big folder's answer takes long to read: off the UI thread.
    auto parsing = QtConcurrent::run([body = answer.body, requestUrl = *url, folderPath = *folder] {
        QString parseError;
        std::optional<QList<WebDavEntry>> entries = parseMultistatus(body, requestUrl, folderPath, &parseError);
        return std::make_pair(std::move(entries), parseError);
    });
    const auto [entries, parseError] = co_await std::move(parsing);
    if (!entries) {
        out.error = u"not a WebDAV folder listing: "_s + parseError;
        out.cause = FailureCause::BadAnswer;
        co_return out;
    }
    out.entries = *entries;
    co_return out;
}

std::optional<QList<WebDavEntry>> WebDavClient::parseMultistatus(const QByteArray &xml, const QUrl &requestUrl,
                                                                 const QString &folder, QString *error)
{
    const auto refuse = [error](const QString &why) -> std::optional<QList<WebDavEntry>> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    if (xml.trimmed().isEmpty())
        return refuse(u"the answer is empty"_s);
    QXmlStreamReader r(xml);
    r.setNamespaceProcessing(true);
    // Nothing in a listing needs entities: keep a billion-laughs document from growing.
    r.setEntityExpansionLimit(64);

    QList<DavResponseRecord> records;
    bool sawRoot = false;
    // Set between the start and end of a response element; outside one, elements are skipped.
    std::optional<DavResponseRecord> current;
    bool inPropstat = false;
    // These values belong to the propstat being read and are held back until it closes, because
    // its status may come after the props it covers.
    QString propstatStatus;
    bool propCollection = false;
    qint64 propSize = -1; // -1: not given
    while (!r.atEnd()) {
        const QXmlStreamReader::TokenType t = r.readNext();
        if (t == QXmlStreamReader::DTD)
            return refuse(u"a document type declaration is not accepted"_s);
        if (t != QXmlStreamReader::StartElement && t != QXmlStreamReader::EndElement)
            continue;
        if (!sawRoot) {
            if (t != QXmlStreamReader::StartElement || !isDav(r, "multistatus"_L1))
                return refuse(u"the document is no DAV:multistatus"_s);
            sawRoot = true;
            continue;
        }
        if (t == QXmlStreamReader::StartElement) {
            if (isDav(r, "response"_L1)) {
                current = DavResponseRecord{};
            } else if (!current) {
                // Skips elements outside a response, such as a description of the whole answer.
                continue;
            } else if (isDav(r, "href"_L1) && !inPropstat) {
                // An href inside a propstat belongs to a property, not to the member.
                // readElementText also consumes the end tag, so the loop does not see it.
                current->href = r.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
            } else if (isDav(r, "propstat"_L1)) {
                inPropstat = true;
                propstatStatus.clear();
                propCollection = false;
                propSize = -1;
            } else if (inPropstat && isDav(r, "status"_L1)) {
                propstatStatus = r.readElementText(QXmlStreamReader::IncludeChildElements);
            } else if (inPropstat && isDav(r, "collection"_L1)) {
                propCollection = true;
            } else if (inPropstat && isDav(r, "getcontentlength"_L1)) {
                bool ok = false;
                // A size that is no number or is negative leaves propSize at -1, and the member
                // keeps the size it had.
                const qint64 n = r.readElementText(QXmlStreamReader::IncludeChildElements).trimmed().toLongLong(&ok);
                if (ok && n >= 0)
                    propSize = n;
            }
        } else if (current && isDav(r, "propstat"_L1)) {
            // Several propstats may describe one member. One with 200 can give the type and one
            // with 404 the missing size; the latter is dropped, so the type stays and the size
            // remains 0.
            inPropstat = false;
            if (davPropstatApplies(propstatStatus)) {
                current->collection = current->collection || propCollection;
                if (propSize >= 0)
                    current->size = propSize;
            }
        } else if (current && isDav(r, "response"_L1)) {
            records << *current;
            current.reset();
        }
    }
    // An answer cut off midway ends here, so the records read so far are discarded rather than
    // shown as a complete folder.
    if (r.hasError())
        return refuse(r.errorString() + u" (line "_s + QString::number(r.lineNumber()) + u')');
    if (!sawRoot)
        return refuse(u"the answer is empty"_s);

    const std::optional<QStringList> self = davDecodedSegments(requestUrl.path(QUrl::FullyEncoded));
    if (!self)
        return refuse(u"the folder address is not valid"_s);
    QList<WebDavEntry> out;
    for (const DavResponseRecord &record : std::as_const(records)) {
        if (record.href.isEmpty())
            continue;
        const QUrl href(record.href, QUrl::TolerantMode);
        if (!href.isValid())
            continue;
        // Servers may send a full address or just a path; resolving against the request gives both
        // the same form.
        const QUrl target = requestUrl.resolved(href);
        if (!href.isRelative() && !HttpClientFactory::isSameOrigin(target, requestUrl))
            continue;
        const std::optional<QStringList> segments = davDecodedSegments(target.path(QUrl::FullyEncoded));
        // Depth 1 also returns the folder itself. For a request of "/dav/Films/", the href
        // "/dav/Films" has the same segments and is left out.
        if (!segments || *segments == *self)
            continue;
        // A direct member has exactly one segment more than the folder, under the same parents:
        // "/dav/Films/a.mkv" fits, "/dav/Films/x/a.mkv" and "/dav/Music/a.mkv" do not.
        if (segments->size() != self->size() + 1 || segments->mid(0, self->size()) != *self)
            continue;
        WebDavEntry e;
        e.name = segments->last();
        e.isDirectory = record.collection;
        // Built from the cleaned folder, not the href, so the path is relative to the share and
        // can be passed back to readDir or urlOf. It relies on the folder ending in "/".
        e.path = folder + e.name + (e.isDirectory ? u"/"_s : QString());
        e.size = e.isDirectory ? 0 : record.size;
        out << e;
    }
    return out;
}
