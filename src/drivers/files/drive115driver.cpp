/*
 * Lets a library use a 115 drive: it signs in by cookie, lists folders and turns files into
 * addresses to play or read. Service calls other than the version lookup pass through callService,
 * which adds the headers allowed for the target and merges cookies from the answer into the
 * account. Listings record an id and a pick code for each path they return, and later calls by
 * path depend on these records, so a folder's parent has to be listed before the folder can be
 * opened. A pick code is traded for an address by an enciphered request. Coroutines hold the
 * driver alive while they wait.
 */
#include "drivers/files/drive115driver.h"

#include "core/i18n/translate.h"
#include "core/json/jsonutil.h"
#include "core/log/applogger.h"
#include "core/settings/settingservice.h"
#include "drivers/files/common/filedetailbuilder.h"
#include "drivers/files/common/filelivelist.h"
#include "library/files/filetypeutil.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStringDecoder>
#include <QTimer>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Both names are keys in the library's stored extend map; changing one would leave the ids already
// stored under it unread.
const QString kDrive115IdMap = u"drive115_id_map"_s;
const QString kDrive115PickCodeMap = u"drive115_pick_code_map"_s;

// The map key of a path: folders keep their closing "/", files have none.
QString drive115PathKey(const QString &path)
{
    return path.trimmed().endsWith(u'/') ? HttpDriver::normalizeDirPath(path) : HttpDriver::normalizePath(path);
}

// A body that is no object also gives an empty QJsonObject, so `isObject` is what tells a broken
// body from "{}".
QJsonObject drive115ObjectOf(const QByteArray &body, bool *isObject)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    *isObject = error.error == QJsonParseError::NoError && doc.isObject();
    return doc.object();
}

// The keys of the outermost object of a JSON text in the order written (QJsonObject sorts them).
QStringList drive115KeysInOrder(const QByteArray &text)
{
    // Scans the text once and counts brackets: {"b":{"x":1},"a":2} gives b, a. It expects
    // well-formed JSON, which the caller has parsed before.
    QStringList keys;
    int depth = 0;
    bool expectKey = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        if (c == '"') {
            qsizetype end = i + 1;
            // A backslash takes the next character with it, so an escaped quote does not end the
            // string.
            while (end < text.size() && text.at(end) != '"')
                end += text.at(end) == '\\' ? 2 : 1;
            if (depth == 1 && expectKey) {
                // Parsed as a one-item array so that escapes are resolved and the key equals the
                // one QJsonObject holds.
                const QJsonDocument k = QJsonDocument::fromJson('[' + text.mid(i, end - i + 1) + ']');
                keys << k.array().at(0).toString();
                expectKey = false;
            }
            // Jumping to the closing quote keeps brackets and commas inside strings from being
            // counted.
            i = end;
        } else if (c == '{' || c == '[') {
            ++depth;
            // Opening a nested value clears the flag; the next comma at depth 1 sets it again.
            expectKey = depth == 1 && c == '{';
        } else if (c == '}' || c == ']') {
            --depth;
        } else if (c == ',' && depth == 1) {
            expectKey = true;
        }
    }
    return keys;
}

// A thumbnail the folder tab may load: only web addresses, never a local file named by the drive.
std::optional<QString> drive115WebThumb(const QString &thumb)
{
    if (thumb.startsWith(u"http://"_s, Qt::CaseInsensitive) || thumb.startsWith(u"https://"_s, Qt::CaseInsensitive))
        return thumb;
    return std::nullopt;
}

} // namespace

Drive115Driver::Drive115Driver(DriverContext context, DriverServices services)
    : HttpDriver(std::move(context), services)
{
    initHttpClient(QString());
    const QString stored = JsonUtil::getString(library().extendMap(), u"app_ver"_s);
    if (!stored.isEmpty()) {
        m_appVersion = stored;
        m_appVersionLoaded = true;
    }
    // Set at once with the version known so far, so a request sent before the lookup ends still
    // has its User-Agent and cookie.
    setHeaders(currentHeaders());
    if (!m_appVersionLoaded) {
        // The version lookup goes out once the driver is owned, so that it can keep itself alive.
        QTimer::singleShot(0, [alive = std::weak_ptr<bool>(m_alive), this] {
            // The timer holds only a weak pointer, so `this` is not used once the driver is gone.
            if (alive.lock())
                startHeaderBuild();
        });
    }
}

Drive115Driver::~Drive115Driver() = default;

// The version is read at the time of the call, so headers built earlier keep the old one until
// they are built again.
QString Drive115Driver::userAgent() const
{
    return u"Mozilla/5.0 115Browser/"_s + m_appVersion;
}

HeaderMap Drive115Driver::currentHeaders() const
{
    HeaderMap h;
    h.insert(u"User-Agent"_s, userAgent());
    const QString cookie = getCookie();
    if (!cookie.isEmpty())
        h.insert(u"Cookie"_s, cookie);
    return h;
}

// Joins a host from the settings with a path that starts with "/". Gives nullopt and sets `error`
// when the setting is not an http(s) address with a host.
std::optional<QString> Drive115Driver::serviceUrl(const QString &hostKey, const QString &path, QString *error) const
{
    const SettingService *settings = services().settings;
    QString host = settings ? settings->getDrive115Setting(hostKey) : SettingService::drive115Default(hostKey);
    const QUrl url(host);
    if (!url.isValid() || url.host().isEmpty() || (url.scheme() != u"http"_s && url.scheme() != u"https"_s)) {
        *error = u"the setting "_s + hostKey + u" is malformed: expected an http(s) address"_s;
        return std::nullopt;
    }
    // Closing slashes are cut off because the paths bring their own; otherwise the address would
    // hold "//".
    while (host.endsWith(u'/'))
        host.chop(1);
    return host + path;
}

// Read from the settings at each call, so the driver keeps no copy that could grow stale.
std::optional<Drive115CipherKeys> Drive115Driver::cipherKeys(QString *error) const
{
    return Drive115Cipher::keysFromSettings(services().settings, error);
}

QCoro::Task<> Drive115Driver::loadAppVersion()
{
    // Holds the driver for as long as this coroutine lives, including the time it is suspended in
    // a co_await. The other coroutines here do the same.
    const auto guard = keepAlive();
    // The flag also stays set after a failed lookup, so one driver asks at most once and then goes
    // on with its default version.
    if (m_appVersionLoaded)
        co_return;
    // Set first: header builds that overlap this one go on with the version known now.
    m_appVersionLoaded = true;
    const QString stored = JsonUtil::getString(library().extendMap(), u"app_ver"_s);
    if (!stored.isEmpty()) {
        m_appVersion = stored;
        co_return;
    }
    const auto warn = [](const QString &error) {
        AppLogger::warning(u"115 app version 获取失败，使用默认版本 => "_s + error);
    };
    QString error;
    const std::optional<QString> url = serviceUrl(Drive115Setting::appVersionHost, u"/1/web/1.0/api/chrome"_s, &error);
    if (!url) {
        warn(error);
        co_return;
    }
    HttpClientPtr c = client();
    if (!c) {
        warn(u"no HTTP client"_s);
        co_return;
    }
    HttpRequest request;
    // Sent directly and not by callService, so cookies in this answer are not merged into the
    // account.
    request.url = *url;
    auto sent = c->send(std::move(request));
    const HttpResponse answer = co_await std::move(sent);
    if (!answer.valid) {
        warn(httpFailureText(answer));
        co_return;
    }
    const QString version = JsonUtil::getValueByPath<QString>(JsonUtil::parse(answer.body),
                                                              {u"data"_s, u"win"_s, u"version_code"_s});
    if (version.isEmpty())
        co_return;
    m_appVersion = version;
    // The extend map is read after the wait, so that entries written to it in the meantime are
    // kept.
    QJsonObject extend = library().extendMap();
    extend.insert(u"app_ver"_s, version);
    library().setExtendMap(extend);
}

QCoro::Task<HeaderMap> Drive115Driver::buildHeaders()
{
    const auto guard = keepAlive();
    // Finishes the version lookup before the headers are put together. When another call has
    // already started the lookup, this returns at once and the headers carry the version known
    // now.
    auto loading = loadAppVersion();
    co_await std::move(loading);
    HeaderMap h = currentHeaders();
    setHeaders(h);
    co_return h;
}

// Returns a message when the cookie lacks a needed part, nullopt when it is complete. Names are
// compared in upper case, so "uid=1; CID=2; SEID=3" passes. Of a repeated name the last value
// counts.
std::optional<QString> Drive115Driver::checkCookie(const QString &cookie)
{
    QMap<QString, QString> values;
    for (const QString &part : cookie.split(u';')) {
        const qsizetype eq = part.indexOf(u'=');
        if (eq < 0)
            continue;
        const QString name = part.left(eq).trimmed().toUpper();
        if (eq == 0 || name.isEmpty())
            continue;
        // Only the first "=" separates, so a value may contain more of them.
        values.insert(name, part.mid(eq + 1).trimmed());
    }
    // A name with an empty value counts as missing.
    for (const QString &needed : {u"UID"_s, u"CID"_s, u"SEID"_s})
        if (values.value(needed).isEmpty())
            return u"Cookie缺少UID、CID或SEID"_s;
    return std::nullopt;
}

// Returns nullopt for an accepted answer, else the message to show. A body without `state` is
// judged by its error numbers alone; when present, `state` must be true, 1 or "1".
std::optional<QString> Drive115Driver::checkResponse(const QJsonObject &body)
{
    bool stateOk = true;
    if (body.contains(u"state"_s)) {
        const QJsonValue state = body.value(u"state"_s);
        stateOk = (state.isBool() && state.toBool()) || (state.isDouble() && state.toDouble() == 1.0)
                  || (state.isString() && state.toString() == u"1"_s);
    }
    // Both spellings are tested, and an absent number reads as 0, so either one alone can refuse
    // the answer.
    if (stateOk && JsonUtil::getInt(body, u"errno"_s, 0) == 0 && JsonUtil::getInt(body, u"errNo"_s, 0) == 0)
        return std::nullopt;
    // The first of these keys that is present gives the text, in this order.
    for (const QString &key : {u"error"_s, u"msg"_s, u"message"_s})
        if (body.contains(key))
            return JsonUtil::toStr(body.value(key));
    return u"请求失败"_s;
}

// Sends a request with the driver's headers and reports transport and HTTP failures in `failure`.
// The body is not judged here: callers do that with drive115ReadBody or, for the sign-in check, by
// themselves.
QCoro::Task<Drive115Answer> Drive115Driver::callService(HttpRequest request)
{
    const auto guard = keepAlive();
    Drive115Answer out;
    HttpClientPtr c = client();
    if (!c) {
        out.failure = Drive115Failure{u"no HTTP client"_s, std::nullopt, {}, FailureCause::Unknown};
        co_return out;
    }
    HeaderMap sent = headers();
    // Inserted second, so a header of the request replaces the driver's header of the same name.
    for (auto it = request.headers.cbegin(); it != request.headers.cend(); ++it)
        sent.insert(it.key(), it.value());
    // The scope sees the merged set and the target address, so the cookie is decided by where this
    // request goes.
    request.headers = cookieScope().headersFor(QUrl(request.url), sent);
    auto sending = c->send(std::move(request));
    out.response = co_await std::move(sending);
    const HttpResponse &r = out.response;
    // Done before the validity test, so a refused answer can still renew cookies. An answer whose
    // transfer broke off changes none.
    if (r.status && r.error.isEmpty())
        saveSetCookies(r);
    if (!r.valid) {
        // A refused answer keeps its status and body; a transfer that broke off has neither.
        const bool refused = r.error.isEmpty() && r.status;
        out.failure = Drive115Failure{httpFailureText(r), refused ? r.status : std::nullopt,
                                      refused ? r.body : QByteArray(), failureCauseOf(r)};
    }
    co_return out;
}

// Reads the answer's body as a checked JSON object; an empty body is an error unless `emptyAnswers`.
static std::optional<Drive115Failure> drive115ReadBody(Drive115Answer &answer, bool emptyAnswers, bool *empty)
{
    *empty = answer.response.body.trimmed().isEmpty();
    // Only here can a result without failure leave `answer.body` unread, so a caller that allows
    // empty answers must look at `empty`.
    if (*empty && emptyAnswers)
        return std::nullopt;
    bool isObject = false;
    // Kept in the answer even when checkResponse refuses it below.
    answer.body = drive115ObjectOf(answer.response.body, &isObject);
    if (!isObject)
        return Drive115Failure{u"the answer is no JSON object"_s, std::nullopt, {}, FailureCause::BadAnswer};
    if (const std::optional<QString> refused = Drive115Driver::checkResponse(answer.body))
        return Drive115Failure{*refused, std::nullopt, {}, FailureCause::ServerError};
    return std::nullopt;
}

QCoro::Task<std::optional<Drive115Failure>> Drive115Driver::checkLogin()
{
    const auto guard = keepAlive();
    QString error;
    const std::optional<QString> url = serviceUrl(Drive115Setting::passportHost, u"/app/1.0/web/1.0/check/sso"_s,
                                                  &error);
    if (!url)
        co_return Drive115Failure{error, std::nullopt, {}, FailureCause::Unknown};
    HttpRequest request;
    request.url = *url;
    // The time in milliseconds makes the address differ from call to call, so an earlier cached
    // answer does not match it.
    request.query = {{u"_"_s, QString::number(QDateTime::currentMSecsSinceEpoch())}};
    auto calling = callService(std::move(request));
    const Drive115Answer answer = co_await std::move(calling);
    if (answer.failure)
        co_return answer.failure;
    const QJsonValue body = JsonUtil::parse(answer.response.body);
    // Success is a user id above 0. checkResponse plays no part in this call.
    if (JsonUtil::getValueByPath<qint64>(body, {u"data"_s, u"user_id"_s}) > 0)
        co_return std::nullopt;
    const QString message = JsonUtil::getString(body, u"message"_s);
    // The cookie names no signed-in user.
    co_return Drive115Failure{message.isEmpty() ? u"登录失败"_s : message, std::nullopt, {}, FailureCause::Rejected};
}

QCoro::Task<DriverResult<QVariant>> Drive115Driver::checkAvailable()
{
    const auto guard = keepAlive();
    // Built first, so the check goes out with the current cookie and version.
    auto building = buildHeaders();
    co_await std::move(building);
    auto checking = checkLogin();
    const std::optional<Drive115Failure> failure = co_await std::move(checking);
    if (failure) {
        AppLogger::error(u"115 检测失败 => "_s + failure->error);
        co_return DriverResult<QVariant>::fail(failure->error).because(failure->cause);
    }
    co_return DriverResult<QVariant>::ok(true);
}

// Signs in with the cookie already in the account: headers, the cookie's form, the passport check,
// and only then the id maps and the library's fields.
QCoro::Task<DriverResult<LibraryBean>> Drive115Driver::login()
{
    const auto guard = keepAlive();
    auto building = buildHeaders();
    co_await std::move(building);
    const QString cookie = getCookie();
    if (cookie.isEmpty())
        co_return DriverResult<LibraryBean>::fail(u"Cookie不能为空"_s);
    std::optional<Drive115Failure> failure;
    // An incomplete cookie is refused here, before any passport request is made.
    if (const std::optional<QString> bad = checkCookie(cookie)) {
        failure = Drive115Failure{*bad, std::nullopt, {}, FailureCause::Unknown};
    } else {
        auto checking = checkLogin();
        failure = co_await std::move(checking);
    }
    if (failure) {
        AppLogger::error(u"115 登录失败 => "_s + failure->error);
        // A status is present only when the server answered and refused; then its body is shown.
        // In other cases the failure's own text is used.
        if (failure->status)
            co_return DriverResult<LibraryBean>::fail(translate(u"login_fail"_s) + u','
                                                          + QString::fromUtf8(failure->body),
                                                      *failure->status)
                .because(failure->cause);
        co_return DriverResult<LibraryBean>::fail(translate(u"login_fail"_s) + u',' + failure->error)
            .because(failure->cause);
    }
    LibraryBean &lib = library();
    // The passport check may have merged new cookies into the account.
    lib.account = getCookie();
    lib.password = QString();
    loadMaps();
    // The root appears in no listing, so its id is put in by hand; without it the first folder
    // could not be opened by its record.
    m_idMap.insert(u"/"_s, u"0"_s);
    storeMaps();
    // Read after storeMaps, because writing back an older copy would drop the maps just stored.
    QJsonObject extend = lib.extendMap();
    extend.insert(u"app_ver"_s, m_appVersion);
    lib.setExtendMap(extend);
    co_return DriverResult<LibraryBean>::ok(lib);
}

// Built from the four service hosts and the list of download domains in the settings. The same
// scope filters outgoing headers and merges incoming cookies.
DriveCookies Drive115Driver::cookieScope() const
{
    const SettingService *settings = services().settings;
    const auto read = [settings](const QString &key) {
        return settings ? settings->getDrive115Setting(key) : SettingService::drive115Default(key);
    };
    return DriveCookies({read(Drive115Setting::appVersionHost), read(Drive115Setting::passportHost),
                         read(Drive115Setting::webApiHost), read(Drive115Setting::proApiHost)},
                        DriveCookies::parseDomainList(read(Drive115Setting::downloadDomains)));
}

// Merges the cookies an answer sets into the stored one. Returns true only when the stored cookie
// changed, so an answer that repeats known values causes no write.
bool Drive115Driver::saveSetCookies(const HttpResponse &response)
{
    if (response.headerValues("set-cookie").isEmpty())
        return false;
    const QString before = getCookie();
    const QString merged = cookieScope().mergeAnswer(before, response);
    if (merged == before)
        return false;
    // The maps are stored along with the cookie. Without loading them first, a driver that has not
    // used them yet would write empty ones over the stored ids.
    loadMaps();
    storeDriveCookie(context(), merged,
                     QJsonObject{{u"app_ver"_s, m_appVersion},
                                 {kDrive115IdMap, m_idMap},
                                 {kDrive115PickCodeMap, m_pickCodeMap}});
    HeaderMap h = headers();
    // Replaced at once, so the next request has the new cookie without waiting for the header
    // build started below.
    h.insert(u"Cookie"_s, merged);
    setHeaders(h);
    startHeaderBuild();
    return true;
}

// Reads the maps from the library once; from then on the members are the working copy and
// storeMaps writes them back.
void Drive115Driver::loadMaps()
{
    if (m_mapsLoaded)
        return;
    const QJsonObject extend = library().extendMap();
    m_idMap = JsonUtil::getMap(extend, kDrive115IdMap);
    m_pickCodeMap = JsonUtil::getMap(extend, kDrive115PickCodeMap);
    m_mapsLoaded = true;
}

void Drive115Driver::storeMaps()
{
    // Maps that were never loaded are empty, and storing them would erase the recorded ids.
    if (!m_mapsLoaded)
        return;
    QJsonObject extend = library().extendMap();
    // A "cookie" entry is dropped at each store, so it does not go on being kept beside the maps.
    extend.remove(u"cookie"_s);
    extend.insert(kDrive115IdMap, m_idMap);
    extend.insert(kDrive115PickCodeMap, m_pickCodeMap);
    library().setExtendMap(extend);
}

// Changes the maps in memory only; the caller runs storeMaps when its batch is done. An entry
// without an id is ignored, together with its pick code.
void Drive115Driver::saveIds(const QString &id, const QString &path, const QString &pickCode)
{
    if (id.isEmpty())
        return;
    loadMaps();
    const QString key = drive115PathKey(path);
    m_idMap.insert(key, key == u"/"_s ? u"0"_s : id);
    // An empty pick code leaves the one recorded earlier in place.
    if (!pickCode.isEmpty())
        m_pickCodeMap.insert(key, pickCode);
}

// Gives the recorded id, or "" for a path that no listing has returned. The form of the path
// matters: "/Films/" is looked up as a folder, "/Films" as a file. The root has "0" even without a
// record.
QString Drive115Driver::getId(const QString &path)
{
    loadMaps();
    const QString key = drive115PathKey(path);
    const QString id = JsonUtil::getString(m_idMap, key);
    if (id.isEmpty() && key == u"/"_s)
        return u"0"_s;
    return id;
}

QString Drive115Driver::getPickCode(const QString &path)
{
    loadMaps();
    // Looks up the file form of the key, unlike saveIds, which stores a folder's code under a path
    // with its closing "/".
    return JsonUtil::getString(m_pickCodeMap, normalizePath(path));
}

QCoro::Task<Drive115Answer> Drive115Driver::requestFiles(QueryItems query)
{
    const auto guard = keepAlive();
    QString error;
    const std::optional<QString> url = serviceUrl(Drive115Setting::webApiHost, u"/files"_s, &error);
    if (!url) {
        Drive115Answer none;
        none.failure = Drive115Failure{error, std::nullopt, {}, FailureCause::Unknown};
        co_return none;
    }
    HttpRequest request;
    request.url = *url;
    request.query = std::move(query);
    auto calling = callService(std::move(request));
    Drive115Answer answer = co_await std::move(calling);
    // Transport failures are passed on as they are. A body is read only when the call went
    // through, and an empty one is a failure here.
    if (!answer.failure) {
        bool empty = false;
        answer.failure = drive115ReadBody(answer, false, &empty);
    }
    co_return answer;
}

// Returns nullopt for a name whose kind is not known. `fileId` takes what the caller wants kept
// with the item, which for listed files is the pick code.
std::optional<FileItemBean> Drive115Driver::makeFileItem(const QString &name, const QString &path,
                                                         const QString &fileId, qint64 size, const QString &thumb)
{
    const QString kind = FileTypeUtil::kindOf({name}, {name}, FileTypeUtil::extensionOf(name));
    if (kind.isEmpty())
        return std::nullopt;
    const QString ext = FileTypeUtil::rawExtensionOf(name);
    FileItemBean item;
    item.name = ext.isEmpty() ? name : QString(name).remove(ext);
    item.path = path;
    item.type = kind;
    // Leaves out the first character, the dot of the raw extension.
    item.extension = ext.mid(1);
    item.size = size;
    item.fileId = fileId;
    if (kind == FileTypeUtil::kVideo || kind == FileTypeUtil::kAudio || kind == FileTypeUtil::kImage)
        item.thumb = drive115WebThumb(thumb);
    return item;
}

QCoro::Task<DriverResult<QList<FileItemBean>>> Drive115Driver::getFileList(int page, QString path)
{
    const auto guard = keepAlive();
    auto building = buildHeaders();
    co_await std::move(building);
    const QString dir = normalizeDirPath(path);
    // The id comes from the records, so a folder whose parent was not listed before cannot be
    // opened and ends in the failure below.
    const QString cid = getId(dir);
    if (cid.isEmpty())
        co_return DriverResult<QList<FileItemBean>>::fail(u"未找到目录ID: "_s + dir);
    // Pages count from 1 with 100 entries each: page 1 starts at offset 0, page 3 at 200.
    const QueryItems query{
        {u"aid"_s, u"1"_s},
        {u"cid"_s, cid},
        {u"o"_s, u"user_ptime"_s},
        {u"asc"_s, u"1"_s},
        {u"offset"_s, QString::number(page * 100 - 100)},
        {u"show_dir"_s, u"1"_s},
        {u"limit"_s, u"100"_s},
        {u"snap"_s, u"0"_s},
        {u"natsort"_s, u"0"_s},
        {u"record_open_time"_s, u"1"_s},
        {u"format"_s, u"json"_s},
        {u"fc_mix"_s, u"0"_s},
    };
    auto asking = requestFiles(query);
    const Drive115Answer answer = co_await std::move(asking);
    if (answer.failure) {
        AppLogger::error(u"115 getFileList error:"_s + answer.failure->error);
        co_return DriverResult<QList<FileItemBean>>::fail(answer.failure->error).because(answer.failure->cause);
    }
    QList<FileItemBean> items;
    const QJsonArray list = JsonUtil::getList(answer.body, u"data"_s);
    items.reserve(list.size());
    for (const QJsonValue &value : list) {
        const QJsonObject e = JsonUtil::toMap(value);
        const QString fid = JsonUtil::getString(e, u"fid"_s);
        const QString folderId = JsonUtil::getString(e, u"cid"_s);
        const QString pickCode = JsonUtil::getString(e, u"pc"_s);
        const QString name = JsonUtil::getString(e, u"n"_s);
        const QString thumb = JsonUtil::getString(e, u"u"_s);
        // An entry without `fid` is a folder, and `cid` is then its own id.
        if (fid.isEmpty()) {
            FileItemBean folder;
            folder.name = name;
            // The closing "/" makes saveIds record the path as a folder, in the form getId looks
            // for.
            folder.path = dir + name + u'/';
            folder.thumb = drive115WebThumb(thumb);
            folder.type = FileTypeUtil::kFolder;
            folder.fileId = folderId;
            saveIds(folderId, folder.path, pickCode);
            items << folder;
            continue;
        }
        const QString filePath = dir + name;
        // The pick code goes in as the item's fileId, while saveIds below records `fid` as the
        // path's id.
        std::optional<FileItemBean> file = makeFileItem(name, filePath, pickCode, JsonUtil::getInt64(e, u"s"_s, 0),
                                                        thumb);
        // Files of unknown kind are left out, so a full page of 100 entries can give fewer items.
        // Their ids are not recorded either.
        if (!file)
            continue;
        saveIds(fid, filePath, pickCode);
        items << *file;
    }
    // Written once for the whole page instead of once for each entry.
    storeMaps();
    co_return DriverResult<QList<FileItemBean>>::ok(items);
}

// Gives an empty array when the cipher settings are malformed; the error text is dropped.
QByteArray Drive115Driver::deriveKey(const QByteArray &source, int length) const
{
    QString error;
    const std::optional<Drive115CipherKeys> keys = cipherKeys(&error);
    return keys ? Drive115Cipher::deriveKey(keys->table, source, length) : QByteArray();
}

QString Drive115Driver::encodeRequest(const QByteArray &payload, const QByteArray &key) const
{
    QString error;
    const std::optional<Drive115CipherKeys> keys = cipherKeys(&error);
    return keys ? Drive115Cipher::encodeRequest(payload, key, *keys, m_random) : QString();
}

// Needs the 16-byte key that the request was encoded with. Malformed settings are reported in
// `error`, as are answers that cannot be opened.
std::optional<QByteArray> Drive115Driver::decodeResponse(const QString &data, const QByteArray &key,
                                                         QString *error) const
{
    const std::optional<Drive115CipherKeys> keys = cipherKeys(error);
    if (!keys)
        return std::nullopt;
    return Drive115Cipher::decodeResponse(data, key, *keys, error);
}

// Has three outcomes: an address, a failure, or neither. The last stands for an empty pick code,
// an empty answer or an answer without a usable address, so callers test `failure` first and then
// whether `url` is empty.
QCoro::Task<Drive115Url> Drive115Driver::getDownloadUrl(QString pickCode)
{
    const auto guard = keepAlive();
    Drive115Url out;
    if (pickCode.isEmpty())
        co_return out;
    const auto fail = [&out](const QString &error) {
        out.failure = Drive115Failure{error, std::nullopt, {}, FailureCause::Unknown};
        return out;
    };
    QString error;
    const std::optional<Drive115CipherKeys> keys = cipherKeys(&error);
    if (!keys)
        co_return fail(error);
    const std::optional<QString> url = serviceUrl(Drive115Setting::proApiHost, u"/app/chrome/downurl"_s, &error);
    if (!url)
        co_return fail(error);
    // A new key is drawn for each request. It must stay unchanged until the answer is opened,
    // because decodeResponse needs it again.
    QByteArray key(16, '\0');
    m_random(reinterpret_cast<quint8 *>(key.data()), key.size());
    const QByteArray payload = QJsonDocument(QJsonObject{{u"pickcode"_s, pickCode}}).toJson(QJsonDocument::Compact);
    const QString data = Drive115Cipher::encodeRequest(payload, key, *keys, m_random);
    if (data.isEmpty())
        co_return fail(u"the RSA modulus cannot be used"_s);

    HttpRequest request;
    request.method = "POST";
    request.url = *url;
    request.query = {{u"t"_s, QString::number(QDateTime::currentSecsSinceEpoch())}};
    request.headers.insert(u"Content-Type"_s, u"application/x-www-form-urlencoded"_s);
    // Base64 text can hold "+", "/" and "=". Unescaped, a "+" in a form body would be read as a
    // space.
    request.body = "data=" + QUrl::toPercentEncoding(data);
    auto calling = callService(std::move(request));
    Drive115Answer answer = co_await std::move(calling);
    if (answer.failure) {
        out.failure = answer.failure;
        co_return out;
    }
    bool empty = false;
    // An empty body is allowed here and means that there is no address, not that the call failed.
    if (const std::optional<Drive115Failure> refused = drive115ReadBody(answer, true, &empty)) {
        out.failure = refused;
        co_return out;
    }
    if (empty)
        co_return out;
    const std::optional<QByteArray> plain = Drive115Cipher::decodeResponse(JsonUtil::getString(answer.body, u"data"_s),
                                                                           key, *keys, &error);
    if (!plain)
        co_return fail(error);
    // Stateless decoding reports a character cut off at the end as an error instead of holding it
    // back for a next call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(*plain);
    if (utf8.hasError())
        co_return fail(u"the deciphered answer is not UTF-8 text"_s);
    bool isObject = false;
    const QJsonObject files = drive115ObjectOf(text.toUtf8(), &isObject);
    if (!isObject)
        co_return fail(u"the deciphered answer is no JSON object"_s);
    // Entries are tried in the order the answer lists them, and the first one with an address
    // wins.
    for (const QString &id : drive115KeysInOrder(*plain)) {
        const QJsonObject file = JsonUtil::toMap(files.value(id));
        // A negative size rules an entry out; a missing size does not.
        if (file.contains(u"file_size"_s) && JsonUtil::getInt64(file, u"file_size"_s, 0) < 0)
            continue;
        // The address comes in two shapes, {"url":{"url":"A"}} or {"url":"A"}. The second is read
        // only when `url` is no object, so that an object without an address is not turned into
        // text.
        QString address = JsonUtil::getValueByPath<QString>(file, {u"url"_s, u"url"_s});
        if (address.isEmpty() && !file.value(u"url"_s).isObject())
            address = JsonUtil::toStr(file.value(u"url"_s));
        if (!address.isEmpty()) {
            out.url = address;
            co_return out;
        }
    }
    co_return out;
}

// Works for paths that a listing has recorded. Any other path gives an empty result without a
// failure.
QCoro::Task<Drive115Url> Drive115Driver::getDownloadUrlOfPath(QString path)
{
    const auto guard = keepAlive();
    const QString pickCode = getPickCode(path);
    if (pickCode.isEmpty())
        co_return Drive115Url{};
    auto asking = getDownloadUrl(pickCode);
    co_return co_await std::move(asking);
}

QCoro::Task<VideoPlayBean> Drive115Driver::getPlayLinks(VideoBean item, VideoPlayBean entry)
{
    Q_UNUSED(item)
    const auto guard = keepAlive();
    // An episode without its own pick code plays by the one recorded for its path.
    const QString pickCode = entry.extraId && !entry.extraId->isEmpty() ? *entry.extraId : getPickCode(entry.id);
    auto asking = getDownloadUrl(pickCode);
    const Drive115Url found = co_await std::move(asking);
    if (found.failure) {
        // The failure goes to the log only; the entry comes back with an empty link list.
        logFailure(u"getPlayLinks"_s, found.failure->error);
        entry.links = QList<PlayLinkBean>{};
        co_return entry;
    }
    if (found.url.isEmpty()) {
        // No address is nothing to play: the player says so instead of opening "".
        entry.links = QList<PlayLinkBean>{};
        co_return entry;
    }
    PlayLinkBean link;
    link.name = u"原画"_s;
    // The link keeps the pick code beside the address.
    link.id = pickCode;
    link.url = found.url;
    link.path = entry.id;
    entry.links = QList<PlayLinkBean>{link};
    co_return entry;
}

QCoro::Task<DriverResult<LiveListBean>> Drive115Driver::getLiveList(QString filePath)
{
    const auto guard = keepAlive();
    const auto failed = [](const QString &error) {
        AppLogger::error(u"115 getLiveList error:"_s + error);
        return DriverResult<LiveListBean>::fail(error);
    };
    auto asking = getDownloadUrlOfPath(filePath);
    const Drive115Url found = co_await std::move(asking);
    if (found.failure)
        co_return failed(found.failure->error);
    if (found.url.isEmpty())
        co_return failed(u"no download address for "_s + filePath);
    HttpClientPtr c = client();
    if (!c)
        co_return failed(u"no HTTP client"_s);
    HttpRequest request;
    request.url = found.url;
    // The address comes from the drive's answer, so the scope decides again which headers its host
    // may receive.
    request.headers = cookieScope().headersFor(QUrl(found.url), headers());
    request.timeoutMs = m_readTimeoutMs;
    auto sending = c->send(std::move(request));
    const HttpResponse answer = co_await std::move(sending);
    if (!answer.valid)
        co_return failed(httpFailureText(answer));
    // A complete answer with another status than 200 is reported by that status, apart from the
    // transfer failures above.
    if (answer.status != 200)
        co_return DriverResult<LiveListBean>::fromResponse(answer.status, answer.statusText);
    co_return FileLiveList::fromText(library().idValue(), QString::fromUtf8(answer.body));
}

QCoro::Task<FileDetailNfoRead> Drive115Driver::readNfo(FileItemBean entry)
{
    const auto guard = keepAlive();
    // Without an address nothing is requested, and the reason is returned in the result.
    if (entry.playUrlText().isEmpty()) {
        FileDetailNfoRead skipped;
        skipped.error = u"the entry has no download address"_s;
        co_return skipped;
    }
    const QString url = entry.playUrlText();
    auto reading = readNfoFromUrl(services().http, url, cookieScope().headersFor(QUrl(url), headers()),
                                  m_readTimeoutMs);
    co_return co_await std::move(reading);
}

VideoGroupBean Drive115Driver::buildDirectLinkGroup(const QList<FileItemBean> &entries, const QString &groupName)
{
    return fileItemDirectLinkGroup(entries, groupName, true);
}

namespace {

// The 115 rules of the file detail: the drive's listing (page 1), NFO files by name in the path,
// pictures by path. Listings carry no download addresses, so NFO files and pictures give nothing.
class Drive115DetailSource : public FileDetailSource
{
public:
    explicit Drive115DetailSource(std::shared_ptr<Drive115Driver> driver)
        : m_driver(std::move(driver))
    {
    }

    QCoro::Task<FileDetailFolder> readFolder(QString path, QString groupName, bool subfolder) override
    {
        FileDetailFolder out;
        auto listing = m_driver->getFileList(1, path);
        const DriverResult<QList<FileItemBean>> listed = co_await std::move(listing);
        if (!listed.success) {
            // The opened folder's failure is the detail's (an expired cookie); a subfolder's is not.
            out.outcome = subfolder ? FileDetailFolder::Outcome::Unlisted : FileDetailFolder::Outcome::Failed;
            out.error = listed.message.value_or(QString());
            co_return out;
        }
        // `data` may be read here because a failed listing has already returned above.
        out.directLinks = Drive115Driver::buildDirectLinkGroup(*listed.data, groupName);
        for (const FileItemBean &item : *listed.data) {
            FileDetailEntry e;
            e.path = item.path;
            e.groupName = item.name;
            e.isFolder = item.isFolder();
            // The name is searched for in the whole path and case matters: "/Show/tvshow.nfo"
            // counts, "/Show/TVSHOW.NFO" does not.
            e.isNfo = item.path.contains(u"tvshow.nfo"_s) || item.path.contains(u"movie.nfo"_s)
                      || item.path.contains(u"season.nfo"_s);
            // A picture needs an address to show; a listing without one names none.
            e.pictureText = item.playUrlText().isEmpty() ? QString() : item.path;
            e.pictureUrl = item.playUrlText();
            // Kept because readNfo gets only a FileDetailEntry back and needs the full item, found
            // by its path.
            m_entries.insert(item.path, item);
            out.entries << e;
        }
        co_return out;
    }

    QCoro::Task<FileDetailNfoRead> readNfo(FileDetailEntry entry) override
    {
        auto reading = m_driver->readNfo(m_entries.value(entry.path));
        co_return co_await std::move(reading);
    }

    // Makes an episode for a file opened by itself. A failed address request fails the episode,
    // with the same text.
    QCoro::Task<DriverResult<VideoPlayBean>> singleFileEpisode(QString path) override
    {
        auto asking = m_driver->getDownloadUrlOfPath(path);
        const Drive115Url found = co_await std::move(asking);
        if (found.failure)
            co_return DriverResult<VideoPlayBean>::fail(found.failure->error);
        const QString pickCode = m_driver->getPickCode(path);
        VideoPlayBean episode = directFileEpisode(path, found.url);
        (*episode.links)[0].id = pickCode;
        // getPlayLinks prefers this code, so playing the episode can ask for a new address without
        // looking up the path.
        episode.extraId = pickCode;
        co_return DriverResult<VideoPlayBean>::ok(std::move(episode));
    }

private:
    // Shared ownership keeps the driver alive for as long as the detail is being built.
    std::shared_ptr<Drive115Driver> m_driver;
    // The listed items of the folders read so far, by path.
    QHash<QString, FileItemBean> m_entries;
};

} // namespace

QCoro::Task<DriverResult<VideoBean>> Drive115Driver::getVideoDetail(VideoBean video)
{
    const auto guard = keepAlive();
    FileDetailRules rules;
    rules.foldersFirst = false;
    rules.errorLog = u"115 getVideoDetail error:"_s;
    // The guard is handed to the source, which then holds its own reference to the driver.
    auto built = buildFileVideoDetail(std::make_shared<Drive115DetailSource>(guard), rules, library().idValue(),
                                      normalizePath(video.id));
    co_return co_await std::move(built);
}

QCoro::Task<DriverResult<MusicBean>> Drive115Driver::getMusicDetail(MusicBean music)
{
    const auto guard = keepAlive();
    // Music that already has an address is returned as it is, without a request.
    if (music.url && !music.url->isEmpty())
        co_return DriverResult<MusicBean>::ok(std::move(music));
    auto asking = getDownloadUrlOfPath(music.id.value_or(QString()));
    const Drive115Url found = co_await std::move(asking);
    if (found.failure) {
        logFailure(u"getMusicDetail"_s, found.failure->error);
        co_return DriverResult<MusicBean>::fail(found.failure->error);
    }
    music.url = found.url;
    co_return DriverResult<MusicBean>::ok(std::move(music));
}
