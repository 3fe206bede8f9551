/*
 * Answers a small subset of the AList HTTP API from in-memory maps of users, folders, files and
 * signs. Paths in those maps are absolute, so the listing and get handlers first join the client's
 * path to the user's base path, while downloads already carry the full path. A request to list or
 * get resolves its token through userOf(), then looks up the joined path and wraps the result in
 * envelope(). Signs come from signOf() in the listing, the get answer and the download check
 * alike, so a link handed out by one handler is accepted by another. Fill in users and files
 * before sending requests.
 */
#include "support/fakealistserver.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {

FixtureResponse alistJson(const QByteArray &body)
{
    return FixtureResponse::json(body);
}

// Gives the parent with its closing slash, the form m_folders uses: "/a/b.mkv" and "/a/b/" both
// give "/a/". The closing slash has to go first, or a folder would be its own parent. For "/" the
// result is empty, so the root is never found as a child of a folder.
QString alistParentOf(const QString &path)
{
    QString p = path;
    if (p.endsWith(u'/'))
        p.chop(1);
    return p.left(p.lastIndexOf(u'/') + 1);
}

// Leaves exactly one slash at the seam: base "/" with "/x" gives "/x", and "/media/" with "x"
// gives "/media/x". An empty path gives the base with a closing slash.
QString alistJoin(const QString &base, const QString &path)
{
    QString b = base;
    while (b.endsWith(u'/'))
        b.chop(1);
    return b + (path.startsWith(u'/') ? path : u'/' + path);
}

} // namespace

FakeAlistServer::FakeAlistServer()
{
    m_server.route("GET", u"/"_s, FixtureResponse::text("<!doctype html><title>AList</title>"));
    m_server.route("*", u"/api/fs/list"_s, [this](const FixtureRequest &r) { return handleList(r); });
    m_server.route("*", u"/api/fs/get"_s, [this](const FixtureRequest &r) { return handleGet(r); });
    m_server.route("GET", u"/api/me"_s, [this](const FixtureRequest &r) { return handleMe(r); });
    m_server.route("POST", u"/api/auth/login"_s, [this](const FixtureRequest &r) { return handleLogin(r); });
    m_server.route("GET", u"/d/*"_s, [this](const FixtureRequest &r) { return handleDownload(r); });
    // The root has to be known from the start, since handleList() refuses a folder that is not in
    // m_folders, even when no file was added.
    m_folders << u"/"_s;
}

QByteArray FakeAlistServer::envelope(const QJsonValue &data, int code, const QString &message)
{
    QJsonObject o{{u"code"_s, code}, {u"message"_s, message}};
    o.insert(u"data"_s, data);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

void FakeAlistServer::addUser(const QString &name, const QString &password, const QString &token,
                              const QString &basePath)
{
    m_users.insert(name, User{password, token, basePath});
    m_validTokens.insert(token);
}

// Clears the tokens of all users, not just those of the named one. The new token is not valid yet:
// handleLogin() puts it into m_validTokens at the next sign-in. The user must exist already,
// because operator[] would otherwise create an account with empty fields.
void FakeAlistServer::expireTokens(const QString &user, const QString &newToken)
{
    m_validTokens.clear();
    m_users[user].token = newToken;
}

void FakeAlistServer::addFolder(const QString &path)
{
    QString p = path.endsWith(u'/') ? path : path + u'/';
    // Walks upwards and stops at the first known folder, whose own parents were registered along
    // with it. Adding "/a/b" to a fresh server appends "/a/b/" and then "/a/", and ends at "/".
    while (p != u"/"_s && !m_folders.contains(p)) {
        m_folders << p;
        p = alistParentOf(p);
    }
}

void FakeAlistServer::addFile(const QString &path, const QByteArray &content, const QJsonObject &extra)
{
    m_files.insert(path, content);
    m_extra.insert(path, extra);
    addFolder(alistParentOf(path));
}

QString FakeAlistServer::signOf(const QString &path) const
{
    // Searches for the entry instead of testing its value, because a sign set to empty is
    // meaningful: it marks a file whose link needs no sign. A path without an entry gets a sign
    // derived from its hash, the same on each call.
    const auto it = m_signs.constFind(path);
    if (it != m_signs.cend())
        return *it;
    return u"sig-"_s
           + QString::fromLatin1(QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha1).toHex().left(10))
           + u"=:0"_s;
}

// The token must be both valid and the current one of some user; otherwise the result is null,
// which the callers turn into code 401. The pointer refers to an entry of m_users, so it must not
// be kept across a change to that hash.
const FakeAlistServer::User *FakeAlistServer::userOf(const FixtureRequest &r) const
{
    const QString token = QString::fromUtf8(r.header("authorization"));
    if (token.isEmpty() || !m_validTokens.contains(token))
        return nullptr;
    for (const User &u : m_users)
        if (u.token == token)
            return &u;
    return nullptr;
}

FixtureResponse FakeAlistServer::handleLogin(const FixtureRequest &r)
{
    // Counts refused sign-ins too, since it runs before the password check.
    ++m_logins;
    const QJsonObject body = QJsonDocument::fromJson(r.body).object();
    // Key lookup is case-sensitive, so a body with "username" in lower case finds no account and
    // gets code 400.
    const auto it = m_users.find(body.value(u"Username"_s).toString());
    FixtureResponse answer;
    if (it == m_users.end() || it->password != body.value(u"Password"_s).toString()) {
        answer = alistJson(envelope(QJsonValue::Null, 400, u"failed get user: password is incorrect"_s));
    } else {
        // Makes a token set by expireTokens() usable from here on.
        m_validTokens.insert(it->token);
        answer = alistJson(envelope(QJsonObject{{u"token"_s, it->token}}));
    }
    return answer.withDelay(m_loginDelayMs);
}

FixtureResponse FakeAlistServer::handleMe(const FixtureRequest &r)
{
    // A preset answer wins over the token check, so it is sent even to a client that is not signed
    // in.
    if (m_meAnswer)
        return *m_meAnswer;
    const User *u = userOf(r);
    if (!u)
        return alistJson(envelope(QJsonValue::Null, 401, u"Guest user is disabled, login please"_s));
    QString name;
    // A User does not hold its own name, so the key is found by comparing entry addresses with the
    // pointer from userOf().
    for (auto it = m_users.cbegin(); it != m_users.cend(); ++it)
        if (&*it == u)
            name = it.key();
    return alistJson(envelope(QJsonObject{{u"id"_s, 2},
                                          {u"username"_s, name},
                                          {u"password"_s, QString()},
                                          {u"base_path"_s, u->basePath},
                                          {u"role"_s, 0},
                                          {u"disabled"_s, false},
                                          {u"permission"_s, 368},
                                          {u"sso_id"_s, QString()},
                                          {u"otp"_s, false}}));
}

FixtureResponse FakeAlistServer::handleList(const FixtureRequest &r)
{
    QString path;
    int page = 1;
    int perPage = 0;
    if (r.method == "POST") {
        const QJsonObject body = QJsonDocument::fromJson(r.body).object();
        path = body.value(u"path"_s).toString();
        page = body.value(u"page"_s).toInt(1);
        // A missing "per_page" becomes 0, which below means the whole folder in one answer.
        perPage = body.value(u"per_page"_s).toInt(0);
    } else {
        path = r.queryValue(u"path"_s);
        page = r.queryValue(u"page"_s).toInt();
        perPage = r.queryValue(u"per_page"_s).toInt();
    }
    // Matched against the path exactly as the client sent it, before the base path is joined and
    // before the token is checked. "/tv" and "/tv/" are therefore different keys here.
    const auto fixed = m_listingAnswers.constFind(path);
    if (fixed != m_listingAnswers.cend())
        return *fixed;
    const User *u = userOf(r);
    if (!u)
        return alistJson(envelope(QJsonValue::Null, 401, u"Guest user is disabled, login please"_s));
    QString folder = alistJoin(u->basePath, path);
    // Entries of m_folders end with a slash, so the lookup needs one too: base "/media" and path
    // "/tv" become "/media/tv/". The path of a file is not in that list and gets code 500.
    if (!folder.endsWith(u'/'))
        folder += u'/';
    if (!m_folders.contains(folder))
        return alistJson(envelope(QJsonValue::Null, 500, u"failed get objs: object not found"_s));

    QJsonArray content;
    // Direct subfolders come first, in the order they were registered, and the files follow in
    // path order. Paging below cuts this combined list, so the order decides what lands on which
    // page.
    for (const QString &f : std::as_const(m_folders)) {
        if (f != folder && alistParentOf(f) == folder) {
            // Drops the folder's prefix and the closing slash: "/a/b/" listed under "/a/" leaves
            // "b".
            const QString name = f.mid(folder.size()).chopped(1);
            content.append(QJsonObject{{u"name"_s, name},
                                       {u"size"_s, 0},
                                       {u"is_dir"_s, true},
                                       {u"modified"_s, u"2024-05-01T08:00:00.123456789+08:00"_s},
                                       {u"created"_s, u"2024-05-01T08:00:00Z"_s},
                                       {u"sign"_s, QString()},
                                       {u"thumb"_s, QString()},
                                       {u"type"_s, 1},
                                       {u"hashinfo"_s, u"null"_s},
                                       {u"hash_info"_s, QJsonValue::Null}});
        }
    }
    for (auto it = m_files.cbegin(); it != m_files.cend(); ++it) {
        if (alistParentOf(it.key()) != folder)
            continue;
        QJsonObject entry{{u"name"_s, it.key().mid(folder.size())},
                          {u"size"_s, it.value().size()},
                          {u"is_dir"_s, false},
                          {u"modified"_s, u"2024-05-01T08:00:00.5+08:00"_s},
                          {u"created"_s, u"0001-01-01T00:00:00Z"_s},
                          {u"sign"_s, signOf(it.key())},
                          {u"thumb"_s, QString()},
                          {u"type"_s, 2},
                          {u"hashinfo"_s, u"null"_s},
                          {u"hash_info"_s, QJsonValue::Null}};
        const QJsonObject extra = m_extra.value(it.key());
        // Runs after the defaults are filled in, so an extra member can replace or remove them. It
        // changes the listing entry alone; handleGet() and handleDownload() do not look at
        // m_extra.
        for (auto e = extra.begin(); e != extra.end(); ++e) {
            if (e.value() == QJsonValue(u"<absent>"_s))
                entry.remove(e.key());
            else
                entry.insert(e.key(), e.value());
        }
        content.append(entry);
    }
    // Taken before paging, so the client sees the full count on each page.
    const qsizetype total = content.size();
    QJsonArray pageContent;
    if (perPage > 0) {
        // Pages count from 1: with 5 entries and perPage 2, page 2 covers indexes 2 and 3, and
        // page 3 just index 4. The widening to qsizetype comes before the multiplication, so large
        // page numbers do not overflow int.
        for (qsizetype i = qsizetype(page - 1) * perPage; i < total && i < qsizetype(page) * perPage; ++i)
            pageContent.append(content.at(i));
    } else {
        pageContent = content;
    }
    // An empty folder or a page past the end sends "content" as null, not as an empty array.
    return alistJson(envelope(QJsonObject{{u"content"_s, pageContent.isEmpty() ? QJsonValue(QJsonValue::Null)
                                                                               : QJsonValue(pageContent)},
                                          {u"total"_s, total},
                                          {u"readme"_s, QString()},
                                          {u"header"_s, QString()},
                                          {u"write"_s, false},
                                          {u"provider"_s, u"Local"_s}}));
}

FixtureResponse FakeAlistServer::handleGet(const FixtureRequest &r)
{
    const QString path = r.method == "POST" ? QJsonDocument::fromJson(r.body).object().value(u"path"_s).toString()
                                            : r.queryValue(u"path"_s);
    const User *u = userOf(r);
    if (!u)
        return alistJson(envelope(QJsonValue::Null, 401, u"Guest user is disabled, login please"_s));
    const QString full = alistJoin(u->basePath, path);
    // Looks in m_files alone, so asking for a folder gives code 500 as well.
    const auto it = m_files.constFind(full);
    if (it == m_files.cend())
        return alistJson(envelope(QJsonValue::Null, 500, u"failed get obj: object not found"_s));
    // Slashes stay readable while other reserved characters are escaped: "/a b.mkv" becomes
    // "/d/a%20b.mkv". The link holds the full path, base path included, because handleDownload()
    // has no user to take a base path from.
    QString link = baseUrl() + u"/d"_s + QString::fromLatin1(QUrl::toPercentEncoding(full, "/"));
    const QString sign = signOf(full);
    if (!sign.isEmpty())
        link += u"?sign="_s + sign;
    return alistJson(envelope(QJsonObject{{u"name"_s, full.mid(full.lastIndexOf(u'/') + 1)},
                                          {u"size"_s, it->size()},
                                          {u"is_dir"_s, false},
                                          {u"modified"_s, u"2024-05-01T08:00:00Z"_s},
                                          {u"sign"_s, sign},
                                          {u"thumb"_s, QString()},
                                          {u"type"_s, 2},
                                          {u"raw_url"_s, link},
                                          {u"readme"_s, QString()},
                                          {u"provider"_s, u"Local"_s}}));
}

FixtureResponse FakeAlistServer::handleDownload(const FixtureRequest &r)
{
    // "/d" + the full path; a doubled slash after "/d" names the same file.
    QString path = r.path.mid(2);
    while (path.startsWith(u"//"_s))
        path.remove(0, 1);
    // No token is asked for here; the sign alone guards the file. An unknown path answers 404
    // before any sign is compared.
    const auto it = m_files.constFind(path);
    if (it == m_files.cend())
        return FixtureResponse::text("object not found", 404);
    const QString sign = signOf(path);
    if (!sign.isEmpty() && r.queryValue(u"sign"_s) != sign)
        return FixtureResponse::json(envelope(QJsonValue::Null, 401, u"sign mismatch"_s), 401);
    return FixtureResponse::text(*it);
}
