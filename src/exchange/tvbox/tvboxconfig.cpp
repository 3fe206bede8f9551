/*
 * Turns a TvBox link or local path into a JSON object and converts its usable entries into import
 * records. fetchTvBoxConfig runs loadTvBoxJson on the link itself and, when that yields no
 * configuration, on the address from tvBoxDecryptUrl; downloads and files both end in
 * parseTvBoxText on a worker thread. A Loaded carries the outcome: an unset config is a failure,
 * with the reason in error. The entry filters have to run before the matching conversions, which
 * do not check addresses themselves.
 */
#include "exchange/tvbox/tvboxconfig.h"

#include "core/http/httpclientfactory.h"
#include "core/json/jsonutil.h"
#include "core/log/applogger.h"
#include "core/log/redact.h"
#include "core/util/validators.h"
#include "library/records/librarytype.h"

#include <QCoroFuture>
#include <QFile>
#include <QHostAddress>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

using namespace Qt::StringLiterals;

namespace {

void logLoadFailure(const QString &error)
{
    AppLogger::error(u"TvBox订阅链接解析失败，"_s + Redact::text(error));
}

// The decoder replaces bad bytes and carries on, so its error flag, valid only after the decoding,
// is what tells broken input from good.
std::optional<QString> strictUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

TvBox::Loaded readConfigFile(const QString &path)
{
    TvBox::Loaded out;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        out.error = file.errorString();
        return out;
    }
    // Asking for one byte more than the limit shows an oversized file without loading it whole:
    // 8388608 bytes pass, while 8388609 are refused below.
    const QByteArray bytes = file.read(TvBox::kMaxConfigBytes + 1);
    // A failed read also returns few or no bytes; without this test it would pass for a short or
    // empty file.
    if (file.error() != QFileDevice::NoError) {
        out.error = file.errorString();
        return out;
    }
    if (bytes.size() > TvBox::kMaxConfigBytes) {
        out.error = u"the file is larger than %1 bytes"_s.arg(TvBox::kMaxConfigBytes);
        return out;
    }
    const std::optional<QString> text = strictUtf8(bytes);
    if (!text) {
        out.error = u"the file is not UTF-8 text"_s;
        return out;
    }
    out.config = parseTvBoxText(*text, &out.error);
    return out;
}

bool isPrivateIpv6(const QHostAddress &a)
{
    if (a.isLoopback())
        return true;
    // The masks keep the prefix bits only. For fe9a:: the second byte gives 0x9a & 0xc0 = 0x80, a
    // match, while fec0:: gives 0xc0 and fails. For fd12:: the first byte gives 0xfd & 0xfe =
    // 0xfc, a match.
    const Q_IPV6ADDR b = a.toIPv6Address();
    // fe80::/10 link-local, fc00::/7 unique local.
    return (b[0] == 0xfe && (b[1] & 0xc0) == 0x80) || (b[0] & 0xfe) == 0xfc;
}

} // namespace

namespace TvBox {

QString defaultUserAgent()
{
    return u"Mozilla/5.0 (iPhone; CPU iPhone OS 18_5 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) "
           u"Version/18.5 Mobile/15E148 Safari/604.1"_s;
}

} // namespace TvBox

bool isNotCommentLine(const QString &line)
{
    return !line.trimmed().startsWith(u"//"_s);
}

// `error` is written on the Base64 path only. Broken JSON comes out as an empty object, which
// still counts as a configuration, so fetchTvBoxConfig does not go on to the decryption service.
std::optional<QJsonObject> parseTvBoxText(const QString &text, QString *error)
{
    // "\r\n" is tried before a lone "\r", so a Windows line end counts as one break and not two.
    static const QRegularExpression lineBreak(u"\\r?\\n|\\r"_s);
    QStringList kept;
    for (const QString &line : text.split(lineBreak)) {
        if (isNotCommentLine(line))
            kept << line;
    }
    const QString cleaned = kept.join(u'\n').trimmed();
    QByteArray json;
    if (cleaned.startsWith(u'{')) {
        json = cleaned.toUtf8();
    } else {
        // The text as received, only its outer blanks (a trailing newline) dropped: a break
        // inside is no Base64.
        const QByteArray raw = text.trimmed().toUtf8();
        const auto decoded = QByteArray::fromBase64Encoding(raw, QByteArray::AbortOnBase64DecodingErrors);
        // Empty input decodes without an error, so blank text needs its own test to be refused.
        if (!decoded || raw.isEmpty()) {
            if (error)
                *error = u"not JSON and not Base64"_s;
            return std::nullopt;
        }
        const std::optional<QString> utf8 = strictUtf8(*decoded);
        if (!utf8) {
            if (error)
                *error = u"the decoded Base64 is not UTF-8 text"_s;
            return std::nullopt;
        }
        json = utf8->toUtf8();
    }
    return JsonUtil::toMap(JsonUtil::parse(json));
}

// Judges the host as written, without a name lookup. An invalid URL or one without a host answers
// false, the same as a public address.
bool isUrlPrivateAddress(const QString &url)
{
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid())
        return false;
    QString host = parsed.host().toLower();
    // "localhost." and "127.0.0.1." name the same machine as without the dot.
    if (host.endsWith(u'.'))
        host.chop(1);
    if (host.isEmpty())
        return false;
    if (host == u"localhost"_s || host.endsWith(u".localhost"_s))
        return true;
    // QUrl gives an IPv6 host without its brackets, and no other host contains a colon.
    if (host.contains(u':')) {
        QHostAddress address;
        if (!address.setAddress(host))
            return false;
        bool mapped = false;
        const quint32 v4 = address.toIPv4Address(&mapped);
        if (mapped)
            return isUrlPrivateAddress(u"http://"_s + QHostAddress(v4).toString());
        return isPrivateIpv6(address);
    }
    const QStringList parts = host.split(u'.');
    if (parts.size() != 4)
        return false;
    int n[4] = {};
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        n[i] = parts.at(i).toInt(&ok);
        // Host names of four labels get this far too: "a.b.example.com" stops at "a" and counts as
        // not private.
        if (!ok) {
            AppLogger::error(u"isUrlPrivateAddress内网地址检测失败 "_s + u"not a number: "_s + parts.at(i));
            return false;
        }
        if (n[i] < 0 || n[i] > 255)
            return false;
    }
    return n[0] == 10 || n[0] == 127 || n[0] == 0 || (n[0] == 192 && n[1] == 168)
           || (n[0] == 172 && n[1] >= 16 && n[1] <= 31) || (n[0] == 169 && n[1] == 254);
}

// Answers a translation key, not a message; TvBoxImportCtr::validateLink translates it.
QString validateTvBoxLink(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return u"tvBoxInputHint"_s;
    if (!isHttpUrl(t) && !isLocalPath(t))
        return u"service_illegal"_s;
    return {};
}

bool isTvBoxLiveEntry(const QJsonValue &entry)
{
    if (!entry.isObject())
        return false;
    const QString url = JsonUtil::toStr(entry.toObject().value(u"url"_s));
    return url.startsWith(u"http"_s) && !isUrlPrivateAddress(url);
}

// The same test on "api", which drops sites whose "api" is a name and not a web address.
bool isTvBoxSiteEntry(const QJsonValue &entry)
{
    if (!entry.isObject())
        return false;
    const QString api = JsonUtil::toStr(entry.toObject().value(u"api"_s));
    return api.startsWith(u"http"_s) && !isUrlPrivateAddress(api);
}

LibraryImportBean tvBoxLiveToImport(const QJsonValue &entry)
{
    const QJsonObject o = entry.toObject();
    LibraryImportBean b;
    b.type = LibraryType::Iptv;
    b.name = JsonUtil::toStr(o.value(u"name"_s), u""_s);
    b.url = JsonUtil::toStr(o.value(u"url"_s));
    b.user_agent = JsonUtil::toStr(o.value(u"ua"_s), u""_s);
    return b;
}

std::optional<LibraryImportBean> tvBoxSiteToImport(const QJsonValue &entry, QString *error)
{
    const QJsonObject o = entry.toObject();
    LibraryImportBean b;
    b.type = LibraryType::AppleCms;
    b.name = JsonUtil::toStr(o.value(u"name"_s), u""_s);
    b.url = JsonUtil::toStr(o.value(u"api"_s));
    const QJsonValue header = o.value(u"header"_s);
    // The key is matched in exactly this spelling. A "header" that is no object is ignored and
    // leaves user_agent as constructed.
    if (header.isObject() && header.toObject().contains(u"User-Agent"_s)) {
        const QJsonValue ua = header.toObject().value(u"User-Agent"_s);
        if (!ua.isString()) {
            if (error)
                *error = u"the User-Agent of the site \"%1\" is not text"_s.arg(b.name);
            return std::nullopt;
        }
        b.user_agent = ua.toString();
    }
    return b;
}

// The parameters are taken by value because the coroutine outlives the call: references could
// dangle after the first co_await.
QCoro::Task<TvBox::Loaded> loadTvBoxJson(TvBox::FetchDeps deps, QString linkOrPath, QString ua)
{
    TvBox::Loaded out;
    if (linkOrPath.startsWith(u"http"_s)) {
        if (!deps.http) {
            out.error = u"no HTTP client"_s;
            logLoadFailure(out.error);
            co_return out;
        }
        HttpClientPtr client = deps.http->getClient();
        HttpRequest request;
        request.url = linkOrPath;
        // The agent goes with this request only: the keyless client is shared.
        request.headers.insert(u"User-Agent"_s, ua.trimmed().isEmpty() ? TvBox::defaultUserAgent() : ua.trimmed());
        request.timeoutMs = deps.timeoutMs;
        request.maxBodyBytes = TvBox::kMaxConfigBytes;
        auto sending = client->send(request);
        const HttpResponse response = co_await std::move(sending);
        // A transport error takes precedence over the status in the message. Without a status the
        // text reads "HTTP 0"; a 304 is refused like any other code outside 200 to 299.
        if (!response.error.isEmpty() || !response.valid || !response.status || *response.status < 200
            || *response.status > 299) {
            out.error = response.error.isEmpty()
                            ? u"HTTP %1 %2"_s.arg(response.status.value_or(0)).arg(response.statusText)
                            : response.error;
            logLoadFailure(out.error);
            co_return out;
        }
        const QByteArray body = response.body;
        // The worker gets its own copy of the body, and parsing up to 8 MiB stays off the calling
        // thread. Unlike the file path, fromUtf8 replaces bad bytes instead of refusing the text.
        auto parsing = QtConcurrent::run([body] {
            TvBox::Loaded parsed;
            parsed.config = parseTvBoxText(QString::fromUtf8(body), &parsed.error);
            return parsed;
        });
        out = co_await parsing;
    } else {
        auto reading = QtConcurrent::run([linkOrPath] { return readConfigFile(linkOrPath); });
        out = co_await reading;
    }
    // Covers file and parse failures; the early returns above have logged their own, so each
    // failure is logged once.
    if (!out.config)
        logLoadFailure(out.error);
    co_return out;
}

QString tvBoxDecryptUrl(const QString &api, const QString &link)
{
    QString base = api.trimmed();
    while (base.endsWith(u'/'))
        base.chop(1);
    return base + u"/jm/jiemi.php?url="_s + QString::fromLatin1(QUrl::toPercentEncoding(link));
}

// The result's config is set on every return, so callers recognise failure by an empty object and
// read error for the reason.
QCoro::Task<TvBox::Loaded> fetchTvBoxConfig(TvBox::FetchDeps deps, QString link, QString ua)
{
    auto direct = loadTvBoxJson(deps, link, ua);
    TvBox::Loaded first = co_await std::move(direct);
    if (first.config)
        co_return first;
    const QString api = deps.decryptApi.trimmed();
    if (api.isEmpty()) {
        first.config = QJsonObject();
        co_return first;
    }
    auto decrypted = loadTvBoxJson(deps, tvBoxDecryptUrl(api, link), ua);
    TvBox::Loaded second = co_await std::move(decrypted);
    // The reason returned is the second attempt's; that of the first is only in the log.
    if (!second.config)
        second.config = QJsonObject();
    co_return second;
}
