#pragma once

#include "library/records/libraryimportbean.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

class HttpClientFactory;

// Reading a TvBox subscription: a JSON configuration behind a link or in a local file, of which
// only "lives", "sites" and the keys of their entries are read. Nothing the configuration names
// (spiders, jars, "ext", scripts) is fetched or run.
namespace TvBox {

// Downloads and files larger than this are refused.
inline constexpr qint64 kMaxConfigBytes = 8 * 1024 * 1024;

// The agent a request carries when the user gave none.
QString defaultUserAgent();

struct FetchDeps
{
    // The keyless client.
    HttpClientFactory *http = nullptr;
    // The link-decryption service's base address ("tvbox_decrypt_api"); empty: none is asked.
    QString decryptApi;
    // Inactivity limit of a download; the client's 15 s when unset.
    std::optional<int> timeoutMs;
};

// A configuration read, or why it could not be.
struct Loaded
{
    std::optional<QJsonObject> config;
    QString error;
};

} // namespace TvBox

// False for a line that is a "//" comment once trimmed.
bool isNotCommentLine(const QString &line);
// The configuration in `text`: JSON after its comment lines are dropped when it starts with "{",
// else the text, trimmed, as standard Base64 of UTF-8 JSON. None (with `error`) when the Base64 or
// the UTF-8 is broken; an empty object when the JSON is no object.
std::optional<QJsonObject> parseTvBoxText(const QString &text, QString *error = nullptr);
// Loopback, private IPv4 ranges (10/8, 127/8, 0/8, 172.16/12, 192.168/16, 169.254/16), "localhost"
// and "*.localhost", IPv6 ::1, fe80::/10 and fc00::/7, and IPv4-mapped forms by their IPv4 part.
// Other host names are not private.
bool isUrlPrivateAddress(const QString &url);
// Null when valid, else the translation key: "tvBoxInputHint" (blank) or "service_illegal".
QString validateTvBoxLink(const QString &text);
bool isTvBoxLiveEntry(const QJsonValue &entry);
bool isTvBoxSiteEntry(const QJsonValue &entry);
LibraryImportBean tvBoxLiveToImport(const QJsonValue &entry);
// None (with `error`) when the site's "header" holds a "User-Agent" that is not text.
std::optional<LibraryImportBean> tvBoxSiteToImport(const QJsonValue &entry, QString *error = nullptr);

// An http(s) link is downloaded with the user agent `ua` (the built-in one when blank), any other
// text is read as a local file; then parsed. Failures are logged.
QCoro::Task<TvBox::Loaded> loadTvBoxJson(TvBox::FetchDeps deps, QString linkOrPath, QString ua);
// The decryption service's address for `link`: "/jm/jiemi.php" with the link percent-encoded as
// its "url" value.
QString tvBoxDecryptUrl(const QString &api, const QString &link);
// loadTvBoxJson, then, when that read nothing and a decryption service is set, the service with
// the link as its "url" value. An empty object, with the last reason, when nothing was read.
QCoro::Task<TvBox::Loaded> fetchTvBoxConfig(TvBox::FetchDeps deps, QString link, QString ua);
