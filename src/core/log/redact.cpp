/*
 * Replaces credentials with *** in headers, addresses and free text. Two lists of lower-case names
 * decide what is secret in parsed headers and queries, while text() searches raw strings with
 * patterns of its own. A string address takes the parsed route when it has a scheme and goes
 * through text() otherwise. The functions work on copies, so callers keep their unmasked
 * originals.
 */
#include "core/log/redact.h"

#include <QRegularExpression>
#include <QUrlQuery>

using namespace Qt::StringLiterals;

namespace Redact {

namespace {
const QString kMask = u"***"_s;
}

// The name is trimmed and lowered before the lookup, so " Cookie" matches; a new entry has to be
// lower case or it would never match.
bool isSecretHeader(const QString &name)
{
    static const QStringList names{u"authorization"_s,
                                   u"cookie"_s,
                                   u"set-cookie"_s,
                                   u"x-emby-token"_s,
                                   u"x-emby-authorization"_s,
                                   u"x-mediabrowser-token"_s,
                                   u"authx"_s,
                                   u"x-nd-authorization"_s,
                                   u"proxy-authorization"_s,
                                   u"x-api-key"_s,
                                   u"api-key"_s,
                                   u"x-access-key"_s};
    return names.contains(name.trimmed().toLower());
}

// Compares the whole key: "t" is secret, "title" is not.
bool isSecretQueryKey(const QString &key)
{
    static const QStringList keys{u"api_key"_s,   u"apikey"_s,  u"token"_s,       u"access_token"_s, u"sign"_s,
                                  u"t"_s,         u"s"_s,       u"p"_s,           u"password"_s,     u"x-emby-token"_s,
                                  u"x-api-key"_s, u"api-key"_s, u"x-access-key"_s};
    return keys.contains(key.trimmed().toLower());
}

QString url(const QUrl &address)
{
    QUrl u = address;
    u.setUserInfo(QString());
    if (u.hasQuery()) {
        QUrlQuery q(u);
        // Items are handled in encoded form, so an escaped & or = inside a value cannot turn into
        // a separator when the query is rebuilt.
        auto items = q.queryItems(QUrl::FullyEncoded);
        // Keys are decoded just for the comparison, so "api%5Fkey" is recognised as "api_key".
        for (auto &item : items)
            if (isSecretQueryKey(QUrl::fromPercentEncoding(item.first.toUtf8())))
                item.second = kMask;
        q.setQueryItems(items);
        u.setQuery(q.query(QUrl::FullyEncoded), QUrl::StrictMode);
    }
    return u.toString(QUrl::FullyEncoded);
}

QString url(const QString &address)
{
    const QUrl u(address);
    // "host/path?token=abc" has no scheme, so it goes to text() and comes back as
    // "host/path?token=***".
    if (!u.isValid() || u.scheme().isEmpty())
        return text(address);
    return url(u);
}

QMap<QString, QString> headers(const QMap<QString, QString> &headers)
{
    QMap<QString, QString> out;
    for (auto it = headers.begin(); it != headers.end(); ++it)
        out.insert(it.key(), isSecretHeader(it.key()) ? kMask : it.value());
    return out;
}

QString headersText(const QMap<QString, QString> &given)
{
    QStringList parts;
    const QMap<QString, QString> shown = headers(given);
    for (auto it = shown.cbegin(); it != shown.cend(); ++it)
        parts << it.key() + u": "_s + it.value();
    return u'{' + parts.join(u", "_s) + u'}';
}

QString text(const QString &input)
{
    QString out = input;
    // user:password@ in any address.
    static const QRegularExpression userInfo(u"(\\b[a-zA-Z][a-zA-Z0-9+.-]*://)[^/\\s@]+@"_s);
    out.replace(userInfo, u"\\1"_s);
    // key=value pairs of secret keys, in queries or bodies.
    static const QRegularExpression pair(
        u"(?i)([?&\\s\"{,]|^)(x-api-key|api-key|x-access-key|api_key|apikey|access_token|token|sign|password)(\"?\\s*[=:]\\s*\"?)([^&\\s\",}]+)"_s);
    // A separator or the start of the text must precede the key, so "mytoken=abc" is left alone.
    // Group 3 keeps the quotes, which turns {"token": "abc"} into {"token": "***"}.
    out.replace(pair, u"\\1\\2\\3***"_s);
    // "Name: value" header lines.
    static const QRegularExpression header(
        u"(?im)^(\\s*(?:authorization|cookie|set-cookie|x-emby-token|x-emby-authorization|x-mediabrowser-token|"
        "authx|x-nd-authorization|proxy-authorization|x-api-key|api-key|x-access-key)\\s*:\\s*).*$"_s);
    // Masks to the end of the line, because values may hold spaces: "Cookie: a=1; b=2" becomes
    // "Cookie: ***".
    out.replace(header, u"\\1***"_s);
    // Token="..." inside MediaBrowser authorization texts.
    static const QRegularExpression mbToken(u"(?i)(Token=\")[^\"]*(\")"_s);
    out.replace(mbToken, u"\\1***\\2"_s);
    return out;
}

} // namespace Redact
