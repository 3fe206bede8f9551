/*
 * Serves a small file drive from a list of entries held in memory, through an API route and a
 * download route. `addFolder`, `addFile` and `addTree` fill the list and give each entry a fid;
 * listings find children by parent fid, while downloads go through a map from fid to list
 * position. An API request first has to carry the current session cookie, then is matched by
 * endpoint and HTTP method. The handlers read the members when a request arrives, so entries and
 * settings changed after construction affect later answers.
 */
#include "support/fakequarkserver.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace {

FixtureResponse quarkJson(const QJsonObject &body, int httpStatus = 200)
{
    return FixtureResponse::json(QJsonDocument(body).toJson(QJsonDocument::Compact), httpStatus);
}

// An empty `metadata` leaves the key out altogether; the folder listing is the one answer here
// that passes it.
QJsonObject quarkEnvelope(const QJsonValue &data, const QJsonObject &metadata = {})
{
    QJsonObject o{
        {u"status"_s, 200}, {u"code"_s, 0}, {u"message"_s, u"ok"_s}, {u"timestamp"_s, 1700000000}, {u"data"_s, data}};
    if (!metadata.isEmpty())
        o.insert(u"metadata"_s, metadata);
    return o;
}

// The value of one cookie in a Cookie header.
QString quarkCookieValue(const QByteArray &header, const QString &name)
{
    // "a=1; __pus=S1" splits into "a=1" and " __pus=S1"; the trim drops the blank, and the text
    // after the first "=" gives "S1". Matching on the name plus "=" keeps a longer name such as
    // "__pus2" from being taken. A missing cookie gives an empty string, the same as an empty
    // value.
    for (const QString &part : QString::fromUtf8(header).split(u';')) {
        const QString t = part.trimmed();
        if (t.startsWith(name + u'='))
            return t.mid(name.size() + 1);
    }
    return {};
}

} // namespace

FakeQuarkServer::FakeQuarkServer(QString sessionCookie)
    : m_session(std::move(sessionCookie))
{
    m_server.route("*", u"/1/clouddrive/*"_s, [this](const FixtureRequest &r) { return handleApi(r); });
    m_server.route("GET", u"/dl/*"_s, [this](const FixtureRequest &r) {
        const QString fid = r.path.mid(4);
        // A response set for the fid is looked up before the entries, so it also works for a fid
        // that was never added.
        if (m_fileResponses.contains(fid))
            return m_fileResponses.value(fid);
        if (!m_byFid.contains(fid))
            return FixtureResponse::empty(404);
        return FixtureResponse::text(m_entries.at(m_byFid.value(fid)).content)
            .withHeader("Content-Type", "application/octet-stream");
    });
}

QString FakeQuarkServer::newFid()
{
    // Pads to four digits, "fid0001" first; past 9999 the number just grows longer, so fids stay
    // unique.
    return u"fid%1"_s.arg(m_next++, 4, 10, QChar(u'0'));
}

QString FakeQuarkServer::addFolder(const QString &parentFid, const QString &name, const QString &thumbnail)
{
    Entry e{newFid(), parentFid, name, false, {}, thumbnail};
    // The size before the append is the index the new entry will get, so this line has to stay
    // ahead of the append. The stored indexes hold as long as entries are neither removed nor
    // reordered.
    m_byFid.insert(e.fid, m_entries.size());
    m_entries << e;
    return e.fid;
}

QString FakeQuarkServer::addFile(const QString &parentFid, const QString &name, const QByteArray &content,
                                 const QString &thumbnail)
{
    Entry e{newFid(), parentFid, name, true, content, thumbnail};
    m_byFid.insert(e.fid, m_entries.size());
    m_entries << e;
    return e.fid;
}

// Walks the directory depth first, in name order. `localDir` itself gets no entry, just what lies
// below it. Folder paths are stored with a trailing slash and file paths without, so `fidOf` needs
// "/Show/" for the folder but "/Show/poster.jpg" for the file.
void FakeQuarkServer::addTree(const QString &localDir, const QString &parentFid, const QString &drivePath)
{
    const QFileInfoList members = QDir(localDir).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &m : members) {
        if (m.isDir()) {
            const QString path = drivePath + m.fileName() + u'/';
            const QString fid = addFolder(parentFid, m.fileName());
            m_paths.insert(path, fid);
            addTree(m.filePath(), fid, path);
            continue;
        }
        QFile f(m.filePath());
        // A file that can't be opened is still added, with empty content.
        const QByteArray content = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        m_paths.insert(drivePath + m.fileName(), addFile(parentFid, m.fileName(), content));
    }
}

QString FakeQuarkServer::downloadUrl(const QString &fid) const
{
    return (m_downloadBase.isEmpty() ? m_server.baseUrl() : m_downloadBase) + u"/dl/"_s + fid;
}

// Used for the answers of the known endpoints; the login refusal and the unknown-endpoint answer
// go out without these headers.
FixtureResponse FakeQuarkServer::withCookies(FixtureResponse response) const
{
    for (const QByteArray &v : m_setCookies)
        response.withHeader("Set-Cookie", v);
    return response;
}

FixtureResponse FakeQuarkServer::handleApi(const FixtureRequest &r) const
{
    // The second test matters when the session is set to empty: a request without the cookie also
    // reads as empty and would otherwise match.
    if (quarkCookieValue(r.header("Cookie"), u"__pus"_s) != m_session || m_session.isEmpty())
        return quarkJson(QJsonObject{{u"status"_s, 401},
                                     {u"code"_s, 31001},
                                     {u"message"_s, u"require login [guest]"_s},
                                     {u"data"_s, QJsonValue()}},
                         401);
    const QString endpoint = r.path.mid(QStringLiteral("/1/clouddrive/").size());
    if (endpoint == u"config" && r.method == "GET")
        return withCookies(quarkJson(quarkEnvelope(QJsonObject{{u"user_id"_s, 1}})));
    if (endpoint == u"file/sort" && r.method == "GET") {
        const QString parent = r.queryValue(u"pdir_fid"_s);
        // The failure is in the body alone: the HTTP status stays 200, so a client has to look at
        // "status" or "code" to notice it.
        if (m_failing.contains(parent))
            return withCookies(quarkJson(QJsonObject{{u"status"_s, 500},
                                                     {u"code"_s, 32003},
                                                     {u"message"_s, u"file not found"_s},
                                                     {u"data"_s, QJsonValue()}}));
        // A missing or non-numeric value converts to 0 and is raised to 1, so such a request gets
        // the first page or a single entry per page.
        const int size = std::max(1, r.queryValue(u"_size"_s).toInt());
        const int page = std::max(1, r.queryValue(u"_page"_s).toInt());
        QJsonArray all;
        for (const Entry &e : m_entries) {
            if (e.parent != parent)
                continue;
            QJsonObject o{{u"fid"_s, e.fid},
                          {u"file_name"_s, e.name},
                          {u"pdir_fid"_s, e.parent},
                          {u"file"_s, e.file},
                          {u"dir"_s, !e.file},
                          {u"file_type"_s, e.file ? 1 : 0},
                          {u"size"_s, qint64(e.content.size())},
                          {u"updated_at"_s, 1700000000000LL}};
            if (!e.thumbnail.isEmpty())
                o.insert(u"thumbnail"_s, e.thumbnail);
            all.append(o);
        }
        QJsonArray list;
        // With five children, size 2 and page 2, `i` runs over 2 and 3. A page past the end gives
        // an empty list, while "_total" still reports 5. Widening before the multiplication keeps
        // large page numbers from overflowing `int`.
        for (qsizetype i = qsizetype(page - 1) * size; i < all.size() && i < qsizetype(page) * size; ++i)
            list.append(all.at(i));
        return withCookies(quarkJson(quarkEnvelope(QJsonObject{{u"list"_s, list}},
                                                   QJsonObject{{u"_size"_s, size},
                                                               {u"_page"_s, page},
                                                               {u"_count"_s, list.size()},
                                                               {u"_total"_s, all.size()}})));
    }
    if (endpoint == u"file/download" && r.method == "POST") {
        const QJsonArray fids = QJsonDocument::fromJson(r.body).object().value(u"fids"_s).toArray();
        QJsonArray data;
        if (!m_noAddresses) {
            for (const QJsonValue &f : fids) {
                const QString fid = f.toString();
                // Unknown fids are left out without an error, so the answer can be shorter than
                // the request.
                if (!m_byFid.contains(fid))
                    continue;
                data.append(QJsonObject{{u"fid"_s, fid},
                                        {u"file_name"_s, m_entries.at(m_byFid.value(fid)).name},
                                        {u"download_url"_s, downloadUrl(fid)}});
            }
        }
        return withCookies(quarkJson(quarkEnvelope(data)));
    }
    return quarkJson(QJsonObject{{u"status"_s, 404}, {u"code"_s, 404}, {u"message"_s, u"not found"_s}}, 404);
}
