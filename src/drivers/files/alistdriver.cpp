/*
 * Signs in to an AList server, keeps the token in the library's extend, and turns folder listings
 * into items whose files carry signed links. Requests go out through sendOwn(), which adds the
 * headers refreshHeaders() last built from that extend, so a changed token counts only after a
 * rebuild. Listings and links need the user's base path, which getMe() fetches at sign-in or on
 * first use. Concurrent sign-ins share one run and its stored result. Details of folders and
 * single files are read through an adapter that calls back into the same listing and link methods.
 */
#include "drivers/files/alistdriver.h"

#include "core/i18n/translate.h"
#include "core/json/jsonutil.h"
#include "core/json/orderedjson.h"
#include "core/log/applogger.h"
#include "core/log/redact.h"
#include "core/util/textformat.h"
#include "drivers/files/common/filedetailbuilder.h"
#include "drivers/files/common/filelivelist.h"
#include "library/files/filetypeutil.h"

#include <QCoroSignal>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QUrl>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace AlistText {

// The longest piece of a server's error body put into a message.
constexpr int kAlistBodyExcerpt = 200;

// A path inside the library as it goes into an address: each segment percent-encoded, "/" kept.
QString encodedAlistPath(const QString &path)
{
    // The encoded bytes are plain ASCII, so the Latin-1 conversion loses nothing. For example "/a
    // b/c#1.mkv" becomes "/a%20b/c%231.mkv"; without this the "#" would start a fragment and cut
    // the name.
    return QString::fromLatin1(QUrl::toPercentEncoding(path, "/"));
}

// The library's address as given, with what a URI may not hold encoded.
QString normalisedAlistBase(const QString &url)
{
    if (url.isEmpty())
        return url;
    // Tolerant parsing keeps escapes that are already there, so a "%20" in the address is not
    // encoded a second time, while a raw space becomes "%20".
    return QUrl(url, QUrl::TolerantMode).toString(QUrl::FullyEncoded);
}

// A thumbnail the server named; only http(s) addresses are kept, so no picture ever comes from a
// local file the server names.
std::optional<QString> remoteAlistThumb(const std::optional<QString> &thumb)
{
    if (!thumb || thumb->isEmpty())
        return std::nullopt;
    const QUrl u(*thumb);
    const QString scheme = u.scheme().toLower();
    if ((scheme != u"http"_s && scheme != u"https"_s) || u.host().isEmpty())
        return std::nullopt;
    return thumb;
}

// The decoded JSON object of a body; none with the reason when it is no object.
std::optional<QJsonObject> alistBodyObject(const QByteArray &body, QString *error)
{
    // `error` is written only on failure and must not be null. An empty body already fails here as
    // invalid JSON.
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        *error = u"the answer is not JSON: "_s + parseError.errorString();
        return std::nullopt;
    }
    // Valid JSON can still be an array at the top, such as "[]", which has no keys for the beans
    // to read.
    if (!doc.isObject()) {
        *error = u"the answer is not a JSON object"_s;
        return std::nullopt;
    }
    return doc.object();
}

} // namespace AlistText

using namespace AlistText;

AlistDriver::AlistDriver(DriverContext context, DriverServices services)
    : HttpDriver(std::move(context), services)
{
    initHttpClient();
    startHeaderBuild();
}

// Has nothing to wait for and does not call keepAlive(), which yields null during construction
// because no shared_ptr owns the driver yet.
QCoro::Task<HeaderMap> AlistDriver::buildHeaders()
{
    co_return refreshHeaders();
}

// Starts from an empty map each time, so a token removed from extend also vanishes from the
// headers. Call it after each change of the token; it does not notice one by itself.
HeaderMap AlistDriver::refreshHeaders()
{
    HeaderMap h;
    const QJsonObject extend = library().extendMap();
    // The presence of the key decides, not its value: an empty stored token still produces an
    // "authorization" entry.
    if (extend.contains(u"token"_s))
        h.insert(u"authorization"_s, JsonUtil::getString(extend, u"token"_s));
    h.insert(u"User-Agent"_s, userAgent());
    setHeaders(h);
    return h;
}

void AlistDriver::forgetToken()
{
    // This is a local copy, so the removal reaches the library only through setExtendMap(). The
    // headers are rebuilt last because refreshHeaders() reads the library again.
    QJsonObject extend = library().extendMap();
    if (extend.contains(u"token"_s)) {
        extend.remove(u"token"_s);
        library().setExtendMap(extend);
    }
    // Signed out: no request carries the old token any more.
    refreshHeaders();
}

// Headers are copied into the request before it is sent, so a token that changes during the
// transfer affects later requests only.
QCoro::Task<HttpResponse> AlistDriver::sendOwn(HttpRequest request)
{
    // A header the request already has wins over the driver's, which lets a caller set its own
    // Content-Type or replace a default.
    for (auto it = headers().cbegin(); it != headers().cend(); ++it)
        if (!request.headers.contains(it.key()))
            request.headers.insert(it.key(), it.value());
    auto sent = sendAsGiven(std::move(request));
    co_return co_await std::move(sent);
}

// --- sign-in -------------------------------------------------------------------------------------

QCoro::Task<DriverResult<LibraryBean>> AlistDriver::login()
{
    // The shared pointer stays in the coroutine's frame and keeps the driver alive across each
    // suspension, even if the last outside owner lets go meanwhile. It is null when no shared_ptr
    // owns the driver.
    const auto guard = keepAlive();
    if (m_loginFlight.running()) {
        // Join the sign-in that runs and answer what it answers.
        const std::shared_ptr<AlistLoginWaiter> waiter = m_loginWaiter;
        co_await qCoro(waiter.get(), &AlistLoginWaiter::finished);
        // The running call stores its result before it signals, so a waiter reads the outcome of
        // the run it joined. The plain failure stands in only if no result was ever stored.
        co_return m_lastLogin.value_or(DriverResult<LibraryBean>::fail());
    }
    DriverResult<LibraryBean> result;
    {
        // `finished` lives just in this block, so it is destroyed before the result is stored and
        // the waiters are woken. Nothing suspends between those steps.
        const auto finished = m_loginFlight.begin();
        auto run = runLogin();
        result = co_await std::move(run);
    }
    // Must come before finish(): callers woken by the signal read m_lastLogin and would otherwise
    // get the previous sign-in's result, or none.
    m_lastLogin = result;
    const std::shared_ptr<AlistLoginWaiter> waiter = m_loginWaiter;
    waiter->finish();
    co_return result;
}

// Posts the account, stores the token, rebuilds the headers and then asks for the base path. Call
// it through login(), which keeps runs from overlapping and holds the driver alive; this method
// takes no guard of its own.
QCoro::Task<DriverResult<LibraryBean>> AlistDriver::runLogin()
{
    using R = DriverResult<LibraryBean>;
    // Common exit for failed sign-ins: logs when there is a log text, drops the stored token and
    // puts the translated failure text before the detail. The token must go on each failure, or
    // later requests would still carry it.
    const auto failed = [this](const QString &detail, int code, const std::optional<QString> &logText,
                               FailureCause cause) {
        if (logText)
            AppLogger::error(u"alist 登录失败 => "_s + *logText);
        forgetToken();
        return R::fail(translate(u"login_fail"_s) + u',' + detail, code).because(cause);
    };

    HttpRequest request;
    request.method = "POST";
    request.url = u"/api/auth/login"_s;
    request.headers.insert(u"Content-Type"_s, u"application/json"_s);
    OrderedJson body = OrderedJson::object();
    body.insert(u"Username"_s, library().accountText());
    body.insert(u"Password"_s, library().passwordText());
    request.body = body.toJson();
    // sendOwn() adds the current headers, so a token that is still stored travels with the sign-in
    // request too.
    auto sent = sendOwn(std::move(request));
    const HttpResponse a = co_await std::move(sent);

    if (!a.valid) {
        const QString text = httpFailureText(a);
        // The server did answer here, with an error status, so its body is the better explanation.
        // A status of 500 gives code 500 and at most 200 characters of redacted body, while the
        // log gets the general failure text. Without a status the code is -1.
        if (a.status && a.error.isEmpty()) {
            QString detail = plainTextExcerpt(Redact::text(QString::fromUtf8(a.body)), kAlistBodyExcerpt);
            co_return failed(detail, *a.status, text, failureCauseOf(a));
        }
        co_return failed(text, -1, text, failureCauseOf(a));
    }
    // A valid transfer with another status, or with none, is reported by that status alone and
    // without the translated prefix. It bypasses `failed`, so the token has to be dropped here.
    if (a.status != 200) {
        forgetToken();
        co_return R::fromResponse(a.status, a.statusText);
    }
    // Both steps write their reason into the same string: the body may not be a JSON object, or a
    // field may have the wrong type. The single check of `reply` below then covers both.
    QString error;
    std::optional<AlistLoginBean> reply;
    if (const std::optional<QJsonObject> object = alistBodyObject(a.body, &error))
        reply = AlistLoginBean::fromJson(*object, &error);
    if (!reply)
        co_return failed(error, -1, error, FailureCause::BadAnswer);
    const std::optional<QString> token = reply->data ? reply->data->token : std::nullopt;
    // The server reports refusals in the body's own code, even under HTTP status 200. An absent
    // code never equals 200, so it fails here as well and is passed on as -1.
    if (reply->code != 200 || !token || token->isEmpty()) {
        const QString message = plainTextExcerpt(reply->message.value_or(QString()), kAlistBodyExcerpt);
        const int code = static_cast<int>(reply->code.value_or(-1));
        // The server names a wrong account or password with its code 400 ("password is incorrect").
        FailureCause cause = DriverResult<NoData>::causeOfStatus(code);
        if (code == 400)
            cause = FailureCause::Rejected;
        else if (code == 200)
            cause = FailureCause::BadAnswer;
        co_return failed(message, code, std::nullopt, cause);
    }

    // Reads the map afresh and changes one key, so whatever else extend holds survives the
    // sign-in.
    QJsonObject extend = library().extendMap();
    extend.insert(u"token"_s, *token);
    library().setExtendMap(extend);
    // The order matters: the headers are built from the stored token, and getMe() needs those
    // headers to be answered for this user. A failed getMe() does not undo the sign-in; the base
    // path is asked for again when a listing or link needs it.
    auto headerBuild = buildHeaders();
    co_await std::move(headerBuild);
    auto me = getMe();
    co_await std::move(me);
    co_return R::ok(library());
}

// Returns nothing, so callers look at m_basePath afterwards and must cope with it still being
// unset.
QCoro::Task<> AlistDriver::getMe()
{
    const auto guard = keepAlive();
    HttpRequest request;
    request.url = u"/api/me"_s;
    auto sent = sendOwn(std::move(request));
    const HttpResponse a = co_await std::move(sent);
    if (!a.valid) {
        AppLogger::error(u"alist me获取失败 => "_s + httpFailureText(a));
        co_return;
    }
    if (a.status != 200)
        co_return;
    QString error;
    std::optional<AlistMeBean> me;
    if (const std::optional<QJsonObject> object = alistBodyObject(a.body, &error))
        me = AlistMeBean::fromJson(*object, &error);
    if (!me) {
        AppLogger::error(u"alist me获取失败 => "_s + error);
        co_return;
    }
    // Each level is optional and all must be there. A refusal or a reply without "base_path" keeps
    // the path known so far instead of clearing it.
    if (me->code == 200 && me->data && me->data->basePath)
        m_basePath = me->data->basePath;
}

QCoro::Task<DriverResult<QVariant>> AlistDriver::checkAvailable()
{
    const auto guard = keepAlive();
    HttpRequest request;
    request.url = QString();
    auto sent = sendOwn(std::move(request));
    const HttpResponse a = co_await std::move(sent);
    if (a.valid && a.status == 200)
        co_return DriverResult<QVariant>::ok(true);
    // The server was reached, so the stored token stays; only the failed transfer below drops it.
    if (a.valid)
        co_return DriverResult<QVariant>::fromResponse(a.status, a.statusText);
    const QString text = httpFailureText(a);
    AppLogger::error(u"alist 检测失败 => "_s + text);
    forgetToken();
    co_return DriverResult<QVariant>::fail(text, -1).because(failureCauseOf(a));
}

// --- listing -------------------------------------------------------------------------------------

QString AlistDriver::buildSignedUrl(const QString &path, const std::optional<QString> &sign) const
{
    // With base path "/media", path "/a b.mkv" and sign "x/y=:0" the result is the library address
    // followed by "/d/media/a%20b.mkv?sign=x%2Fy=:0". An unset base path counts as empty, so
    // callers make sure it has been asked for first.
    QString url = normalisedAlistBase(libraryUrl()) + u"/d"_s + encodedAlistPath(m_basePath.value_or(QString()) + path);
    if (sign && !sign->isEmpty())
        url += u"?sign="_s + QString::fromLatin1(QUrl::toPercentEncoding(*sign, "=:"));
    return url;
}

QCoro::Task<DriverResult<QList<FileItemBean>>> AlistDriver::getFileList(int page, QString path)
{
    using R = DriverResult<QList<FileItemBean>>;
    const auto guard = keepAlive();
    // The play links of the returned items contain the base path, so it is fetched before mapping.
    // If it stays unset or empty, the listing goes on and each later call asks again.
    if (!m_basePath || m_basePath->isEmpty()) {
        auto me = getMe();
        co_await std::move(me);
    }
    // The closing slash is needed twice: in the query and as the prefix of each item's path. An
    // empty path becomes "/".
    const QString folder = path.endsWith(u'/') ? path : path + u'/';

    HttpRequest request;
    request.url = u"/api/fs/list"_s;
    request.query = {{u"path"_s, folder},
                     {u"password"_s, QString()},
                     {u"page"_s, QString::number(page)},
                     {u"per_page"_s, u"500"_s},
                     {u"refresh"_s, u"true"_s}};
    // Taken before sending, so that a 401 can later be judged against sign-ins that began or ended
    // while this request was under way.
    const quint64 preparedAt = m_loginFlight.generation();
    auto sent = sendOwn(std::move(request));
    const HttpResponse a = co_await std::move(sent);
    const auto failed = [](const QString &error, FailureCause cause) {
        AppLogger::error(u"alist getFileList error:"_s + error);
        return R::fail(error, -1).because(cause);
    };
    if (!a.valid)
        co_return failed(httpFailureText(a), failureCauseOf(a));
    if (a.status != 200)
        co_return R::fromResponse(a.status, a.statusText);

    QString error;
    std::optional<AlistFsListBean> reply;
    if (const std::optional<QJsonObject> object = alistBodyObject(a.body, &error))
        reply = AlistFsListBean::fromJson(*object, &error);
    if (!reply)
        co_return failed(error, FailureCause::BadAnswer);
    // An expired token shows up in the body's code while the HTTP status is still 200, so the
    // status check above does not catch it.
    if (reply->code == 401) {
        AppLogger::error(u"登录失效"_s);
        // One sign-in for every listing refused meanwhile; a listing sent before the last
        // sign-in ended has its answer in the new token already.
        if (m_loginFlight.shouldStart(preparedAt)) [[maybe_unused]]
            auto started = login();
        // The failure is returned without waiting for the sign-in, which holds its own guard on
        // the driver. This listing is not repeated; the caller has to ask again once the new token
        // is there.
        co_return R::fromResponse(a.status, a.statusText).because(FailureCause::Rejected);
    }
    // Only a code that is present and differs from 200 counts as a refusal; a reply without a code
    // is treated as a listing.
    if (reply->code && *reply->code != 200) {
        // The server's refusal (a missing folder, a folder password, no permission) is no empty
        // folder.
        const QString message = plainTextExcerpt(reply->message.value_or(QString()), kAlistBodyExcerpt);
        AppLogger::error(u"alist getFileList error:"_s + u"code "_s + QString::number(*reply->code) + u' ' + message);
        // An empty message is passed on as none, so the result does not carry a blank text as if
        // the server had said something.
        std::optional<QString> shown;
        if (!message.isEmpty())
            shown = message;
        co_return R::fail(shown, static_cast<int>(*reply->code))
            .because(DriverResult<NoData>::causeOfStatus(static_cast<int>(*reply->code)));
    }

    // Missing or null "data" or "content" reads as an empty folder and succeeds. `none` is a named
    // local because `content` is a reference and needs something that outlives the expression.
    const QList<AlistFsItemBean> none;
    const QList<AlistFsItemBean> &content = reply->data && reply->data->content ? *reply->data->content : none;
    co_return R::ok(mapFileItems(folder, content));
}

// Always answers a link: when the sign cannot be had, the link simply lacks its "?sign=" part, and
// a failure shows only when the link is used.
QCoro::Task<QString> AlistDriver::getFileLink(QString path)
{
    const auto guard = keepAlive();
    if (!m_basePath || m_basePath->isEmpty()) {
        auto me = getMe();
        co_await std::move(me);
    }
    HttpRequest request;
    request.method = "POST";
    request.url = u"/api/fs/get"_s;
    request.headers.insert(u"Content-Type"_s, u"application/json"_s);
    OrderedJson body = OrderedJson::object();
    // The path goes into the JSON as it is; percent-encoding belongs to the address alone and is
    // done in buildSignedUrl().
    body.insert(u"path"_s, path);
    body.insert(u"password"_s, QString());
    request.body = body.toJson();
    auto sent = sendOwn(std::move(request));
    const HttpResponse a = co_await std::move(sent);
    QString error;
    std::optional<QString> sign;
    if (!a.valid) {
        error = httpFailureText(a);
    } else if (a.status == 200) {
        std::optional<QJsonObject> object = alistBodyObject(a.body, &error);
        const QJsonObject data = object ? JsonUtil::getMap(*object, u"data"_s) : QJsonObject();
        // The code is checked before the entry is read, so a refusal logs the server's own
        // message. A missing "sign" is no error and leaves `sign` unset.
        if (object && JsonUtil::toInt(object->value(u"code"_s)) == 200) {
            const std::optional<AlistFsItemBean> entry = AlistFsItemBean::fromJson(data, &error);
            if (entry)
                sign = entry->sign;
        } else if (object) {
            error = plainTextExcerpt(JsonUtil::getString(*object, u"message"_s), kAlistBodyExcerpt);
        }
    }
    if (!error.isEmpty())
        AppLogger::error(u"alist getFileLink error:"_s + error);
    co_return buildSignedUrl(path, sign);
}

QList<FileItemBean> AlistDriver::mapFileItems(const QString &folder, const QList<AlistFsItemBean> &content) const
{
    QList<FileItemBean> items;
    items.reserve(content.size());
    for (const AlistFsItemBean &e : content) {
        const QString name = e.name.value_or(QString());
        FileItemBean item;
        // An entry without "is_dir" is taken as a file.
        if (e.isDir.value_or(false)) {
            item.name = name;
            // The closing slash makes the path usable as the `folder` of the next listing: "/tv/"
            // and "Show" give "/tv/Show/". Folders get no play link.
            item.path = folder + name + u'/';
            item.type = FileTypeUtil::kFolder;
            item.thumb = remoteAlistThumb(e.thumb);
            item.fileId = e.sign;
            items.append(std::move(item));
            continue;
        }
        QStringList tested;
        if (e.path)
            tested << *e.path;
        tested << name;
        // The extension comes from the server's path when there is one, otherwise from the name,
        // while both texts are offered for matching.
        QString kind = FileTypeUtil::kindOf(tested, tested, FileTypeUtil::extensionOf(e.path ? *e.path : name));
        // Second try for entries whose path says nothing about the kind, for instance one without
        // an extension: the name's extension alone may still settle it.
        if (kind.isEmpty() && e.path)
            kind = FileTypeUtil::kindOf({}, {}, FileTypeUtil::extensionOf(name));
        if (kind.isEmpty())
            continue;
        const QString ext = FileTypeUtil::rawExtensionOf(name);
        item.name = ext.isEmpty() ? name : QString(name).remove(ext);
        item.path = folder + name;
        item.type = kind;
        // Drops the first character, so ".mkv" is kept as "mkv"; an empty extension stays empty.
        item.extension = ext.mid(1);
        item.size = e.size;
        item.fileId = e.sign;
        // Needs item.path from above, and must itself come before the thumbnails, because an image
        // uses its play link as its picture. Kinds other than video, audio and image get no
        // thumbnail.
        item.playUrl = buildSignedUrl(item.path, e.sign);
        if (kind == FileTypeUtil::kVideo || kind == FileTypeUtil::kAudio)
            item.thumb = remoteAlistThumb(e.thumb);
        else if (kind == FileTypeUtil::kImage)
            item.thumb = item.playUrl;
        items.append(std::move(item));
    }
    return items;
}

VideoGroupBean AlistDriver::buildDirectLinkGroup(const QList<FileItemBean> &items, const QString &groupName) const
{
    return fileItemDirectLinkGroup(items, groupName);
}

QCoro::Task<DriverResult<MusicBean>> AlistDriver::getMusicDetail(MusicBean music)
{
    // Completes the song from the library and the given bean without a request, so there is no
    // suspension to guard against.
    co_return DriverResult<MusicBean>::ok(fileSongWithUrl(library(), std::move(music)));
}

// --- files: channel lists and details ------------------------------------------------------------

QCoro::Task<DriverResult<LiveListBean>> AlistDriver::getLiveList(QString filePath)
{
    using R = DriverResult<LiveListBean>;
    const auto guard = keepAlive();
    const auto failed = [](const QString &error) {
        AppLogger::error(u"alist getLiveList error:"_s + error);
        return R::fail(error, -1);
    };
    // Checked before anything is sent; a rejected path causes no request at all.
    const std::optional<QString> path = LibraryPath::clean(filePath, false);
    if (!path)
        co_return failed(u"the path lies outside the library"_s);
    // This link may be unsigned if its lookup failed. In that case the download below decides, and
    // its error is the one reported.
    auto linked = getFileLink(*path);
    HttpRequest request;
    request.url = co_await std::move(linked);
    auto sent = sendOwn(std::move(request));
    const HttpResponse a = co_await std::move(sent);
    if (!a.valid)
        co_return failed(httpFailureText(a));
    // An empty body under status 200 is a failure too, since there is no channel list to parse;
    // its status text is left empty so that the result does not pair a failure with a success
    // phrase.
    if (a.status != 200 || a.body.isEmpty())
        co_return R::fromResponse(a.status, a.status == 200 ? QString() : a.statusText);
    co_return FileLiveList::fromText(library().idValue(), QString::fromUtf8(a.body));
}

namespace {

// The AList rules of the file detail: the first listing page of each folder, NFO files by a path
// that contains "tvshow.nfo", "movie.nfo" or "season.nfo", read through their signed links.
class AlistDetailSource : public FileDetailSource
{
public:
    // Shares ownership, so the driver lives at least as long as this source. The pointer must not
    // be null, as the methods use it unchecked.
    explicit AlistDetailSource(std::shared_ptr<AlistDriver> driver)
        : m_driver(std::move(driver))
    {
    }

    QCoro::Task<FileDetailFolder> readFolder(QString path, QString groupName, bool subfolder) override
    {
        FileDetailFolder out;
        auto listing = m_driver->getFileList(1, path);
        const DriverResult<QList<FileItemBean>> listed = co_await std::move(listing);
        if (!listed.success) {
            // The opened folder's failure is the detail's (an expired token shows no empty page);
            // a subfolder that cannot be listed is passed over.
            out.outcome = subfolder ? FileDetailFolder::Outcome::Unlisted : FileDetailFolder::Outcome::Failed;
            out.error = listed.message.value_or(QString());
            co_return out;
        }
        // Safe to dereference only after the success check. The reference points into `listed`,
        // which stays in this coroutine's frame until the end.
        const QList<FileItemBean> &items = *listed.data;
        out.directLinks = m_driver->buildDirectLinkGroup(items, groupName);
        out.entries.reserve(items.size());
        for (const FileItemBean &item : items) {
            FileDetailEntry e;
            e.path = item.path;
            e.groupName = item.name;
            e.isFolder = item.isFolder();
            // The match is case-sensitive, so "Movie.NFO" does not count. Files of no known kind
            // were already left out by mapFileItems() and never get here.
            e.isNfo = item.path.contains(u"tvshow.nfo") || item.path.contains(u"movie.nfo")
                      || item.path.contains(u"season.nfo");
            e.pictureText = item.path;
            // Serves more than pictures: readNfo() downloads from this address, so NFO entries
            // need it as well.
            e.pictureUrl = item.playUrlText();
            out.entries << e;
        }
        co_return out;
    }

    QCoro::Task<FileDetailNfoRead> readNfo(FileDetailEntry entry) override
    {
        // The signed link needs no headers; the token stays with the API.
        auto read = readNfoFromUrl(m_driver->httpFactory(), entry.pictureUrl, {}, m_driver->nfoTimeoutMs());
        co_return co_await std::move(read);
    }

    QCoro::Task<DriverResult<VideoPlayBean>> singleFileEpisode(QString path) override
    {
        // With an empty address the link would be just "/d/..." with no server in it, so this
        // fails early with a clear reason.
        const QString base = m_driver->library().urlText();
        if (base.trimmed().isEmpty())
            co_return DriverResult<VideoPlayBean>::fail(u"the library has no address"_s);
        auto linked = m_driver->getFileLink(path);
        const QString link = co_await std::move(linked);
        co_return DriverResult<VideoPlayBean>::ok(directFileEpisode(path, link));
    }

private:
    std::shared_ptr<AlistDriver> m_driver;
};

} // namespace

QCoro::Task<DriverResult<VideoBean>> AlistDriver::getVideoDetail(VideoBean video)
{
    const auto guard = keepAlive();
    FileDetailRules rules;
    rules.folderType = QString();
    rules.foldersFirst = false;
    rules.errorLog = u"alist getVideoDetail error:"_s;
    // The guard also becomes the source's driver pointer, so getVideoDetail() works only on a
    // driver owned by a shared_ptr; otherwise the source would hold null.
    auto built = buildFileVideoDetail(std::make_shared<AlistDetailSource>(guard), rules, library().idValue(), video.id);
    co_return co_await std::move(built);
}
