/*
 * Lists folders, resolves file addresses and reads files of a Quark cloud drive over its JSON API.
 * API calls go through request, which merges query and headers, sends the cookie where its scope
 * lets it go, saves renewed cookies and turns a bad answer into an error text with a cause. The
 * drive works with file ids rather than paths, so getFileList records the ids it sees and later
 * calls look them up; a folder can therefore be opened once its parent was listed or its id was
 * stored. File contents take another way: an id gives a download address, and fetchFile reads it.
 * The id map is shared state, loaded on first use and written back with the rest of the library's
 * extend.
 */
#include "drivers/files/quarkdriver.h"

#include "core/i18n/translate.h"
#include "core/json/jsonutil.h"
#include "core/log/applogger.h"
#include "core/settings/settingservice.h"
#include "drivers/files/common/filedetailbuilder.h"
#include "drivers/files/common/filelivelist.h"
#include "library/files/filetypeutil.h"
#include "drivers/files/common/nforecords.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringDecoder>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// The key under which the id map sits in the library's extend. With another name here, stored maps
// would not be found, and paths below the root would have no id until they are listed again.
const QString kQuarkFidMapKey = u"quark_fid_map"_s;

// Without a settings service the built-in default is used, as the constructor does for the referer
// and the download domains.
QString quarkApiBaseOf(const DriverServices &services)
{
    return services.settings ? services.settings->getQuarkApiBase() : SettingService::defaultQuarkApiBase();
}

// A thumbnail is only ever an http(s) address: anything else would open a local file.
QString quarkWebAddressOnly(const QString &address)
{
    const QString scheme = QUrl(address).scheme().toLower();
    return scheme == u"http" || scheme == u"https" ? address : QString();
}

// Replaces the value of the first item with this key and keeps its place; a new key goes to the
// end. With pr=ucpro, fr=pc in `query`, setting fr to "x" and then _page to "2" gives pr=ucpro,
// fr=x, _page=2, so a caller's value wins without a doubled key.
void quarkSetQuery(QueryItems &query, const QString &key, const QString &value)
{
    for (auto &item : query)
        if (item.first == key) {
            item.second = value;
            return;
        }
    query.append({key, value});
}

} // namespace

QString QuarkDriver::desktopUserAgent()
{
    return u"Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) quark-cloud-drive/2.5.20 "
           "Chrome/100.0.4896.160 Electron/18.3.5.4-b478491100 Safari/537.36 Channel/pckk_other_ch"_s;
}

// `context` is moved into the base here and must not be read in the body; `services` is copied and
// stays usable. m_referer is set before the header build starts because buildHeaders reads it.
QuarkDriver::QuarkDriver(DriverContext context, DriverServices services)
    : HttpDriver(std::move(context), services)
{
    const QString apiBase = quarkApiBaseOf(services);
    m_referer = services.settings ? services.settings->getQuarkReferer() : SettingService::defaultQuarkReferer();
    const QString domains = services.settings ? services.settings->getQuarkDownloadDomains()
                                              : SettingService::defaultQuarkDownloadDomains();
    m_cookies = DriveCookies({apiBase, m_referer}, {domains});
    initHttpClient(apiBase);
    startHeaderBuild();
}

// There is no suspension point in the body, so the cookie that is read and the headers that are
// stored belong to the same moment. login and getFileList await this before their first request,
// which then carries the current cookie.
QCoro::Task<HeaderMap> QuarkDriver::buildHeaders()
{
    HeaderMap h;
    h.insert(u"Accept"_s, u"application/json, text/plain, */*"_s);
    h.insert(u"Referer"_s, m_referer);
    h.insert(u"User-Agent"_s, desktopUserAgent());
    const QString cookie = getCookie();
    if (!cookie.isEmpty())
        h.insert(u"Cookie"_s, cookie);
    setHeaders(h);
    co_return h;
}

QCoro::Task<QuarkAnswer> QuarkDriver::request(QString path, QByteArray method, HeaderMap headers, QueryItems query,
                                              QByteArray data)
{
    // Holds the driver in the coroutine's frame, so it can't be destroyed while the call waits for
    // the network. The other coroutines that use keepAlive do it for the same reason. For a driver
    // not owned by a shared_ptr the guard is null and holds nothing.
    const auto guard = keepAlive();
    QuarkAnswer out;
    HttpClientPtr c = client();
    if (!c) {
        out.error = u"no HTTP client"_s;
        co_return out;
    }
    QueryItems q{{u"pr"_s, u"ucpro"_s}, {u"fr"_s, u"pc"_s}};
    // An item without a value is sent with an empty one.
    for (const auto &[key, value] : query)
        quarkSetQuery(q, key, value.value_or(QString()));
    // A copy, so the overrides of one call don't leak into the driver's stored headers. `this->`
    // is needed because the parameter hides the method's name.
    HeaderMap h = this->headers();
    for (auto it = headers.begin(); it != headers.end(); ++it)
        setHeaderValue(h, it.key(), it.value());
    HttpRequest r;
    r.method = method;
    r.url = path;
    r.query = q;
    // r.url holds just the relative path, so the full address is resolved first: the cookie scope
    // decides by host whether the cookie may go along.
    r.headers = m_cookies.headersFor(c->resolve(path, q), h);
    r.body = data;
    auto sent = c->send(std::move(r));
    out.response = co_await std::move(sent);
    // The response stays in `out` on this way out, so that login can still read its status and
    // body.
    if (!out.response.valid) {
        out.error = httpFailureText(out.response);
        out.cause = failureCauseOf(out.response);
        co_return out;
    }
    // Runs before the body is judged, so a renewed cookie is kept even when the body turns out not
    // to be JSON or reports an error.
    saveSetCookies(out.response);
    const QJsonDocument doc = QJsonDocument::fromJson(out.response.body);
    if (!doc.isObject()) {
        // A sign-in page or an empty answer is no listing: an empty folder would hide the fault.
        out.error = u"请求失败"_s;
        out.cause = FailureCause::BadAnswer;
        co_return out;
    }
    out.body = doc.object();
    const int status = JsonUtil::getInt(out.body, u"status"_s);
    const int code = JsonUtil::getInt(out.body, u"code"_s);
    // The body can refuse a call that HTTP accepted. For example, "status" 401 gives the cause
    // Rejected, while "status" 200 with a "code" other than 0 gives ServerError.
    if (status >= 400 || code != 0) {
        out.error = out.body.contains(u"message"_s) ? JsonUtil::getString(out.body, u"message"_s) : u"请求失败"_s;
        // A cookie the drive no longer takes answers status 401 (or 403) in the body.
        out.cause = status == 401 || status == 403 ? FailureCause::Rejected : FailureCause::ServerError;
    }
    co_return out;
}

// Compares the whole cookie text before and after the merge; with no difference, nothing is stored
// and no headers are rebuilt.
bool QuarkDriver::saveSetCookies(const HttpResponse &response)
{
    const QString before = getCookie();
    const QString merged = m_cookies.mergeAnswer(before, response, {u"__puus"_s, u"__pus"_s});
    if (merged == before)
        return false;
    // Must come before the store: the map is written together with the cookie, and a map not yet
    // loaded would be written as an empty one.
    loadFidMap();
    // encodeExtend writes these entries back later, so an old "cookie" entry left here would
    // return to the record.
    m_extendOthers.remove(u"cookie"_s);
    storeDriveCookie(context(), merged, QJsonObject{{kQuarkFidMapKey, m_fidMap}});
    // The map has just been stored, so encodeExtend has nothing to write until another id is
    // recorded.
    m_mapDirty = false;
    ++m_encodeCount;
    startHeaderBuild();
    return true;
}

// Builds the headers, asks "/config" and, on success, fills the driver's own record before
// returning it. An empty cookie fails before a request is sent.
QCoro::Task<DriverResult<LibraryBean>> QuarkDriver::login()
{
    const auto guard = keepAlive();
    auto headerBuild = buildHeaders();
    co_await std::move(headerBuild);
    const QString cookie = getCookie();
    if (cookie.isEmpty())
        co_return DriverResult<LibraryBean>::fail(u"Cookie不能为空"_s);
    auto asked = request(u"/config"_s, "GET");
    const QuarkAnswer answer = co_await std::move(asked);
    if (!answer.ok()) {
        AppLogger::error(u"quark 登录失败 => "_s + answer.error);
        // A refused HTTP status is reported with the server's body as text and that status as
        // code; hasHttpAnswer makes sure there is a status to read. Other failures, among them a
        // failed transfer and a refusal inside a valid JSON body, get the code -1.
        if (answer.hasHttpAnswer() && !answer.response.valid)
            co_return DriverResult<LibraryBean>::fail(translate(u"login_fail"_s) + u','
                                                          + QString::fromUtf8(answer.response.body),
                                                      *answer.response.status)
                .because(answer.cause);
        co_return DriverResult<LibraryBean>::fail(translate(u"login_fail"_s) + u',' + answer.error, -1)
            .because(answer.cause);
    }
    // The answer may have renewed the cookie; what is kept is the current text.
    LibraryBean &lib = library();
    lib.account = getCookie();
    lib.password = QString();
    // Loading comes before the insert below, since a first load afterwards would replace m_fidMap
    // and lose the root entry.
    loadFidMap();
    m_extendOthers.remove(u"cookie"_s);
    m_fidMap.insert(u"/"_s, u"0"_s);
    // Set without comparing, so the extend is written at login even if the map already held the
    // root. That also writes out the removal of "cookie".
    m_mapDirty = true;
    encodeExtend();
    co_return DriverResult<LibraryBean>::ok(lib);
}

// Asks the same address as login but relies on the headers the driver already has and doesn't fill
// the record. A cookie renewed by the answer is still saved, through request.
QCoro::Task<DriverResult<QVariant>> QuarkDriver::checkAvailable()
{
    const auto guard = keepAlive();
    auto asked = request(u"/config"_s, "GET");
    const QuarkAnswer answer = co_await std::move(asked);
    if (!answer.ok()) {
        AppLogger::error(u"quark 检测失败 => "_s + answer.error);
        co_return DriverResult<QVariant>::fail(answer.error).because(answer.cause);
    }
    co_return DriverResult<QVariant>::ok(true);
}

QString QuarkDriver::unescapeName(const QString &name)
{
    QString out = name;
    out.replace(u"&amp;"_s, u"&"_s);
    out.replace(u"&lt;"_s, u"<"_s);
    out.replace(u"&gt;"_s, u">"_s);
    out.replace(u"&quot;"_s, u"\""_s);
    out.replace(u"&#39;"_s, u"'"_s);
    return out;
}

// A file whose kind is empty gives no entry, and getFileList then leaves it out. The path keeps
// the extension that is cut from the name, so later lookups by path still match the recorded id.
std::optional<FileItemBean> QuarkDriver::makeFileItem(const QString &name, const QString &path, const QString &fid,
                                                      qint64 size, const QString &thumb)
{
    const QString kind = FileTypeUtil::kindOf({name}, {name}, FileTypeUtil::extensionOf(name));
    if (kind.isEmpty())
        return std::nullopt;
    const QString ext = FileTypeUtil::rawExtensionOf(name);
    FileItemBean item;
    item.name = ext.isEmpty() ? name : QString(name).remove(ext);
    item.path = path;
    item.type = kind;
    // Drops the first character of the raw extension; an empty one stays empty.
    item.extension = ext.mid(1);
    item.size = size;
    item.fileId = fid;
    if (kind == FileTypeUtil::kVideo || kind == FileTypeUtil::kAudio || kind == FileTypeUtil::kImage)
        item.thumb = quarkWebAddressOnly(thumb);
    return item;
}

VideoGroupBean QuarkDriver::buildDirectLinkGroup(const QList<FileItemBean> &entries, const QString &groupName)
{
    return fileItemDirectLinkGroup(entries, groupName);
}

// The ending decides the form, so "/Films/" and "/Films" are two keys, and a folder and a file of
// the same name don't overwrite each other's id. Spaces at the end are ignored for this test.
QString QuarkDriver::fidKey(const QString &path)
{
    return path.trimmed().endsWith(u'/') ? normalizeDirPath(path) : normalizePath(path);
}

// Reads the record once in the driver's life; after that the two members hold the state and
// encodeExtend writes it back. `take` removes the map from the other entries, so it is not held
// twice. A stored value that is not an object counts as an empty map.
void QuarkDriver::loadFidMap()
{
    if (m_mapLoaded)
        return;
    m_mapLoaded = true;
    m_extendOthers = library().extendMap();
    const QJsonValue stored = m_extendOthers.take(kQuarkFidMapKey);
    m_fidMap = stored.isObject() ? stored.toObject() : QJsonObject();
}

// Joins the other entries and the map again and replaces the record's extend with the result. It
// relies on loadFidMap having run, which holds because the places that set m_mapDirty load first;
// otherwise the other entries would be lost.
void QuarkDriver::encodeExtend()
{
    if (!m_mapDirty)
        return;
    QJsonObject extend = m_extendOthers;
    extend.insert(kQuarkFidMapKey, m_fidMap);
    library().setExtendMap(extend);
    m_mapDirty = false;
    ++m_encodeCount;
}

qsizetype QuarkDriver::fidCount()
{
    loadFidMap();
    return m_fidMap.size();
}

QString QuarkDriver::getFid(const QString &path)
{
    loadFidMap();
    const QString key = fidKey(path);
    const QJsonValue v = m_fidMap.value(key);
    if (v.isString())
        return v.toString();
    // The root has an id even with an empty map, which lets the first listing of a new library
    // start.
    return key == u"/" ? u"0"_s : QString();
}

// An empty id is ignored, so it can't wipe a known one. An id equal to the recorded one leaves the
// map clean, so listing an unchanged folder again causes no write.
void QuarkDriver::saveFid(const QString &path, const QString &fid)
{
    if (fid.isEmpty())
        return;
    loadFidMap();
    const QString key = fidKey(path);
    const auto it = m_fidMap.constFind(key);
    if (it != m_fidMap.constEnd() && it->toString() == fid)
        return;
    m_fidMap.insert(key, fid);
    // The root's id stays fixed whatever the caller passes: saving "abc" for "/" still stores "0".
    if (key == u"/")
        m_fidMap.insert(u"/"_s, u"0"_s);
    m_mapDirty = true;
}

// Works in two steps: one request for the entries, then one for the download addresses of the
// files among them. A failure of either one fails the listing.
QCoro::Task<DriverResult<QList<FileItemBean>>> QuarkDriver::getFileList(int page, QString path)
{
    const auto guard = keepAlive();
    auto headerBuild = buildHeaders();
    co_await std::move(headerBuild);
    const QString dir = normalizeDirPath(path);
    const QString dirFid = getFid(dir);
    // Ids come from listings or the stored map. To open "/Films/2020/" on a new library, "/" and
    // then "/Films/" must have been listed.
    if (dirFid.isEmpty())
        co_return DriverResult<QList<FileItemBean>>::fail(u"未找到目录ID: "_s + dir);
    const QueryItems query{{u"pdir_fid"_s, dirFid},
                           {u"_size"_s, QString::number(kPageSize)},
                           {u"_page"_s, QString::number(page)},
                           {u"_fetch_total"_s, u"1"_s},
                           {u"fetch_all_file"_s, u"1"_s},
                           {u"fetch_risk_file_name"_s, u"1"_s}};
    auto asked = request(u"/file/sort"_s, "GET", {}, query);
    const QuarkAnswer answer = co_await std::move(asked);
    if (!answer.ok()) {
        AppLogger::error(u"quark getFileList error:"_s + answer.error);
        co_return DriverResult<QList<FileItemBean>>::fail(answer.error).because(answer.cause);
    }
    const QJsonArray list = JsonUtil::getList(JsonUtil::getMap(answer.body, u"data"_s), u"list"_s);
    QList<FileItemBean> items;
    items.reserve(list.size());
    // fileRows and fileFids run in parallel: the place of a file in `items`, and its id. For
    // folder A, file b, folder C, file d they hold rows 1 and 3 and the ids of b and d, so the
    // second address belongs to items[3].
    QList<qsizetype> fileRows;
    QStringList fileFids;
    for (const QJsonValue &v : list) {
        const QJsonObject e = JsonUtil::toMap(v);
        const QString fid = JsonUtil::getString(e, u"fid"_s);
        const QString name = unescapeName(JsonUtil::getString(e, u"file_name"_s));
        const QString thumb = JsonUtil::getString(e, u"thumbnail"_s);
        if (JsonUtil::getBool(e, u"file"_s)) {
            const QString filePath = dir + name;
            std::optional<FileItemBean> item = makeFileItem(name, filePath, fid, JsonUtil::getInt64(e, u"size"_s),
                                                            thumb);
            if (!item)
                continue;
            saveFid(filePath, fid);
            // Taken before the append, when the size is still the index the file is about to get.
            fileRows << items.size();
            fileFids << fid;
            items << *item;
            continue;
        }
        // The "/" at the end gives the folder form of the key, the same one getFid looks for when
        // this folder is opened.
        const QString folderPath = dir + name + u'/';
        saveFid(folderPath, fid);
        FileItemBean folder;
        folder.name = name;
        folder.path = folderPath;
        folder.thumb = quarkWebAddressOnly(thumb);
        folder.type = FileTypeUtil::kFolder;
        folder.fileId = fid;
        items << folder;
    }
    // A page without files sends no second request. If this answer renews the cookie,
    // saveSetCookies stores the map on the way, and encodeExtend below finds nothing left to
    // write.
    auto addressing = getDownloadUrls(fileFids);
    const DriverResult<QStringList> urls = co_await std::move(addressing);
    // The ids seen so far stay, whether the addresses came or not.
    encodeExtend();
    if (!urls.success) {
        const QString error = urls.message.value_or(QString());
        AppLogger::error(u"quark getFileList error:"_s + error);
        co_return DriverResult<QList<FileItemBean>>::fail(error);
    }
    // Addresses are matched by position and the loop stops at the shorter list, so files beyond
    // the last address keep no play address.
    for (qsizetype i = 0; i < fileRows.size() && i < urls.data->size(); ++i) {
        FileItemBean &item = items[fileRows.at(i)];
        item.playUrl = urls.data->at(i);
        // An image is its own thumbnail: the file's address replaces the one from the listing.
        if (item.type == FileTypeUtil::kImage)
            item.thumb = quarkWebAddressOnly(urls.data->at(i));
    }
    co_return DriverResult<QList<FileItemBean>>::ok(std::move(items));
}

QCoro::Task<DriverResult<QStringList>> QuarkDriver::getDownloadUrls(QStringList fids)
{
    const auto guard = keepAlive();
    if (fids.isEmpty())
        co_return DriverResult<QStringList>::ok({});
    // Two ids give the body {"fids":["a","b"]}.
    const QByteArray body =
        QJsonDocument(QJsonObject{{u"fids"_s, QJsonArray::fromStringList(fids)}}).toJson(QJsonDocument::Compact);
    const HeaderMap extra{{u"User-Agent"_s, desktopUserAgent()}, {u"Content-Type"_s, u"application/json"_s}};
    auto asked = request(u"/file/download"_s, "POST", extra, {}, body);
    const QuarkAnswer answer = co_await std::move(asked);
    if (!answer.ok())
        co_return DriverResult<QStringList>::fail(answer.error);
    QStringList urls;
    const QJsonArray data = JsonUtil::getList(answer.body, u"data"_s);
    urls.reserve(data.size());
    for (const QJsonValue &v : data)
        urls << JsonUtil::getString(v, u"download_url"_s);
    co_return DriverResult<QStringList>::ok(urls);
}

// A path without an id is a success with an empty address, not a failure. Callers must expect
// that: getLiveList passes it on to fetchFile, which turns it into an error.
QCoro::Task<DriverResult<QString>> QuarkDriver::getDownloadUrl(QString path)
{
    const auto guard = keepAlive();
    const QString fid = getFid(normalizePath(path));
    if (fid.isEmpty())
        co_return DriverResult<QString>::ok(QString());
    auto asked = getDownloadUrls({fid});
    const DriverResult<QStringList> urls = co_await std::move(asked);
    if (!urls.success)
        co_return DriverResult<QString>::failedAs(urls);
    co_return DriverResult<QString>::ok(urls.data->isEmpty() ? QString() : urls.data->first());
}

// Takes a client from the factory instead of the API client, since the address is a full one.
// Refusals come back as a response with an error and no status, so callers handle them like a
// failed transfer.
QCoro::Task<HttpResponse> QuarkDriver::fetchFile(QString url, std::optional<qint64> maxBytes)
{
    const auto guard = keepAlive();
    HttpResponse none;
    if (!services().http) {
        none.error = u"no HTTP client factory"_s;
        co_return none;
    }
    const QUrl address(url);
    const QString scheme = address.scheme().toLower();
    // Rejects an empty address and schemes other than http and https before a request is built.
    if (url.isEmpty() || (scheme != u"http" && scheme != u"https")) {
        none.error = u"the file has no download address"_s;
        co_return none;
    }
    HttpRequest r;
    r.url = address.toString(QUrl::FullyEncoded);
    r.headers = m_cookies.headersFor(address, headers());
    r.timeoutMs = m_fileTimeoutMs;
    r.maxBodyBytes = maxBytes;
    HttpClientPtr c = services().http->getClient();
    auto sent = c->send(std::move(r));
    co_return co_await std::move(sent);
}

// Sorts the answer into text, no text, or the end of the detail; endsDetail marks the last. Status
// 200 goes on to decoding, 206 gives no text with the reason "HTTP 206", and 404 ends the detail.
QCoro::Task<FileDetailNfoRead> QuarkDriver::readNfo(FileItemBean entry)
{
    const auto guard = keepAlive();
    FileDetailNfoRead out;
    if (!entry.playUrl || entry.playUrl->isEmpty()) {
        out.error = u"the file has no download address"_s;
        co_return out;
    }
    auto fetched = fetchFile(*entry.playUrl, kMaxNfoBytes);
    const HttpResponse r = co_await std::move(fetched);
    // Must stand before the general error test: a body over the limit is an error too, and would
    // otherwise end the detail instead of passing over one file.
    if (!r.error.isEmpty() && r.error == HttpClient::bodyTooLargeError(kMaxNfoBytes)) {
        out.error = r.error;
        co_return out;
    }
    if (!r.error.isEmpty() || !r.status || *r.status < 200 || *r.status > 299) {
        out.endsDetail = true;
        out.error = httpFailureText(r);
        co_return out;
    }
    if (*r.status != 200) {
        out.error = u"HTTP "_s + QString::number(*r.status);
        co_return out;
    }
    QStringDecoder utf8(QStringDecoder::Utf8);
    // The decoder converts when its result is assigned to a QString, so hasError is meaningful
    // only after this line. With `auto` the bytes would not be decoded yet.
    QString text = utf8(r.body);
    if (utf8.hasError()) {
        out.error = u"the file is not UTF-8 text"_s;
        co_return out;
    }
    out.text = std::move(text);
    co_return out;
}

QCoro::Task<DriverResult<LiveListBean>> QuarkDriver::getLiveList(QString filePath)
{
    const auto guard = keepAlive();
    auto addressing = getDownloadUrl(filePath);
    const DriverResult<QString> url = co_await std::move(addressing);
    if (!url.success) {
        const QString error = url.message.value_or(QString());
        AppLogger::error(u"quark getLiveList error:"_s + error);
        co_return DriverResult<LiveListBean>::fail(error);
    }
    // Without a byte limit, unlike NFO files.
    auto fetched = fetchFile(*url.data, std::nullopt);
    const HttpResponse r = co_await std::move(fetched);
    if (!r.error.isEmpty()) {
        const QString error = httpFailureText(r);
        AppLogger::error(u"quark getLiveList error:"_s + error);
        co_return DriverResult<LiveListBean>::fail(error);
    }
    // An empty body counts as a failure even with status 200.
    if (r.status != 200 || r.body.isEmpty())
        co_return DriverResult<LiveListBean>::fromResponse(r.status, r.statusText);
    // Bytes that are not valid UTF-8 become replacement characters here, where readNfo would
    // refuse the file.
    co_return FileLiveList::fromText(library().idValue(), QString::fromUtf8(r.body));
}

// A song that already has an address keeps it and costs no request. Otherwise its id is used as
// the file's path, and the address may come back empty if that path has no recorded id.
QCoro::Task<DriverResult<MusicBean>> QuarkDriver::getMusicDetail(MusicBean music)
{
    const auto guard = keepAlive();
    if (!music.url || music.url->isEmpty()) {
        auto addressing = getDownloadUrl(music.id.value_or(QString()));
        const DriverResult<QString> url = co_await std::move(addressing);
        if (!url.success)
            co_return DriverResult<MusicBean>::failedAs(url);
        music.url = *url.data;
    }
    co_return DriverResult<MusicBean>::ok(std::move(music));
}

namespace {

// The Quark rules of the file detail: folders by the drive's listing (page 1), NFO files by the
// names tvshow.nfo, movie.nfo and season.nfo in their path, pictures by path, addresses from the
// listing. The top folder's failed listing fails the detail; a subfolder's is passed over.
class QuarkDetailSource : public FileDetailSource
{
public:
    explicit QuarkDetailSource(std::shared_ptr<QuarkDriver> driver)
        : m_driver(std::move(driver))
    {
    }

    // Turns one listing into the builder's entries and remembers the items for readNfo. Just the
    // first page is asked for, so entries beyond it are not part of the detail.
    QCoro::Task<FileDetailFolder> readFolder(QString path, QString groupName, bool subfolder) override
    {
        FileDetailFolder out;
        auto listing = m_driver->getFileList(1, HttpDriver::normalizePath(path));
        const DriverResult<QList<FileItemBean>> listed = co_await std::move(listing);
        if (!listed.success) {
            out.outcome = subfolder ? FileDetailFolder::Outcome::Unlisted : FileDetailFolder::Outcome::Failed;
            out.error = listed.message.value_or(QString());
            co_return out;
        }
        out.directLinks = QuarkDriver::buildDirectLinkGroup(*listed.data, groupName);
        out.entries.reserve(listed.data->size());
        for (const FileItemBean &item : *listed.data) {
            FileDetailEntry e;
            e.path = item.path;
            e.groupName = item.name;
            e.isFolder = item.type == FileTypeUtil::kFolder;
            // Tests the path because the item's name has lost its extension. The match is
            // case-sensitive and may lie anywhere in the path, so "/Show/tvshow.nfo" matches and
            // "/Show/TVShow.nfo" does not.
            e.isNfo = item.path.contains(u"tvshow.nfo") || item.path.contains(u"movie.nfo")
                      || item.path.contains(u"season.nfo");
            e.pictureText = item.path;
            e.pictureUrl = item.playUrl.value_or(QString());
            out.entries << e;
            m_entries.insert(item.path, item);
        }
        co_return out;
    }

    // Needs the folder of `entry` to have been read first: the download address comes from the
    // item readFolder kept. An unknown path gives a default item.
    QCoro::Task<FileDetailNfoRead> readNfo(FileDetailEntry entry) override
    {
        auto read = m_driver->readNfo(m_entries.value(entry.path));
        co_return co_await std::move(read);
    }

    // Doesn't list anything, so the file's id must already be in the map; without one the episode
    // is built with an empty address.
    QCoro::Task<DriverResult<VideoPlayBean>> singleFileEpisode(QString path) override
    {
        const QString file = HttpDriver::normalizePath(path);
        auto addressing = m_driver->getDownloadUrl(file);
        const DriverResult<QString> url = co_await std::move(addressing);
        if (!url.success)
            co_return DriverResult<VideoPlayBean>::failedAs(url);
        co_return DriverResult<VideoPlayBean>::ok(directFileEpisode(file, *url.data));
    }

private:
    std::shared_ptr<QuarkDriver> m_driver;
    // Listed items by path, gathered over the folders read by this source, so an NFO file can be
    // fetched without listing its folder again.
    QHash<QString, FileItemBean> m_entries;
};

} // namespace

QCoro::Task<DriverResult<VideoBean>> QuarkDriver::getVideoDetail(VideoBean video)
{
    const auto guard = keepAlive();
    FileDetailRules rules;
    rules.foldersFirst = false;
    rules.errorLog = u"quark getVideoDetail error:"_s;
    // The guard doubles as the source's driver pointer. It would be null for a driver not owned by
    // a shared_ptr, so this call needs shared ownership.
    auto built = buildFileVideoDetail(std::make_shared<QuarkDetailSource>(guard), rules, library().idValue(), video.id);
    co_return co_await std::move(built);
}
