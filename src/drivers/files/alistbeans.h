#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

// The answers of an AList / OpenList server. Every record reads strictly: an absent or null key
// gives an unset field, a value of another type than the field's makes the read fail (none, with
// the reason in `error`). Integers accept only whole JSON numbers.

// "data" of POST "/api/auth/login".
struct AlistTokenBean
{
    std::optional<QString> token;

    static std::optional<AlistTokenBean> fromJson(const QJsonObject &map, QString *error);
    bool operator==(const AlistTokenBean &) const = default;
};

struct AlistLoginBean
{
    std::optional<qint64> code;
    std::optional<QString> message;
    std::optional<AlistTokenBean> data;

    static std::optional<AlistLoginBean> fromJson(const QJsonObject &map, QString *error);
    bool operator==(const AlistLoginBean &) const = default;
};

// "data" of GET "/api/me": the signed-in user.
struct AlistUserBean
{
    std::optional<qint64> id;
    std::optional<QString> username;
    std::optional<QString> password;
    std::optional<QString> basePath; // "base_path"
    std::optional<qint64> role;
    std::optional<bool> disabled;
    std::optional<qint64> permission;
    std::optional<QString> ssoId; // "sso_id"
    std::optional<bool> otp;

    static std::optional<AlistUserBean> fromJson(const QJsonObject &map, QString *error);
    bool operator==(const AlistUserBean &) const = default;
};

struct AlistMeBean
{
    std::optional<qint64> code;
    std::optional<QString> message;
    std::optional<AlistUserBean> data;

    static std::optional<AlistMeBean> fromJson(const QJsonObject &map, QString *error);
    bool operator==(const AlistMeBean &) const = default;
};

// One entry of a folder listing.
struct AlistFsItemBean
{
    std::optional<QString> id;
    std::optional<QString> path;
    std::optional<QString> name;
    std::optional<qint64> size;
    std::optional<bool> isDir; // "is_dir"
    std::optional<QDateTime> modified;
    std::optional<QDateTime> created;
    std::optional<QString> sign;
    std::optional<QString> thumb;
    std::optional<qint64> type;
    QJsonValue hashinfo; // any value, as sent; undefined when absent
    QJsonValue hashInfo; // "hash_info"

    static std::optional<AlistFsItemBean> fromJson(const QJsonObject &map, QString *error);
    bool operator==(const AlistFsItemBean &) const = default;
};

// "data" of "/api/fs/list".
struct AlistFsDataBean
{
    // Elements that are not objects read as empty entries.
    std::optional<QList<AlistFsItemBean>> content;
    std::optional<qint64> total;
    std::optional<QString> readme;
    std::optional<QString> header;
    std::optional<bool> write;
    std::optional<QString> provider;

    static std::optional<AlistFsDataBean> fromJson(const QJsonObject &map, QString *error);
    bool operator==(const AlistFsDataBean &) const = default;
};

struct AlistFsListBean
{
    std::optional<qint64> code;
    std::optional<QString> message;
    std::optional<AlistFsDataBean> data;

    static std::optional<AlistFsListBean> fromJson(const QJsonObject &map, QString *error);
    bool operator==(const AlistFsListBean &) const = default;
};

// An RFC 3339 time as the server writes it ("2024-05-01T08:00:00.123456789+08:00", "...Z");
// digits past milliseconds are dropped. None when unreadable.
std::optional<QDateTime> parseAlistTime(const QString &text);
