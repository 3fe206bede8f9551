/*
 * Turns the JSON answers of an Alist server into typed records. Each fromJson() wraps its object
 * in a Reader, pulls the fields through typed getters and ends with finish(), which gives either
 * the whole record or none with a reason. Absent and null fields stay unset and are no error; a
 * field of the wrong type fails the record and every record around it. The status code inside an
 * answer is only read, never judged, so callers have to check it themselves.
 */
#include "drivers/files/alistbeans.h"

#include "core/json/jsonutil.h"

#include <QJsonArray>
#include <QRegularExpression>

#include <cmath>

using namespace Qt::StringLiterals;

namespace AlistJson {

// Reads the fields of one object; the first wrong type is kept as the reason and fails the read.
class Reader
{
public:
    // The map is held by reference and not copied, so it must outlive the reader; the fromJson()
    // functions keep the reader as a local beside their parameter.
    Reader(const QJsonObject &map, QString record)
        : m_map(map)
        , m_record(std::move(record))
    {
    }

    // The pattern of the typed getters: an empty result means either "not there" or "wrong type",
    // and only the second leaves an error for finish() to find.
    std::optional<QString> text(const QString &key)
    {
        const QJsonValue v = m_map.value(key);
        if (v.isUndefined() || v.isNull())
            return std::nullopt;
        if (!v.isString()) {
            wrongType(key, u"text"_s);
            return std::nullopt;
        }
        return v.toString();
    }

    std::optional<qint64> integer(const QString &key)
    {
        const QJsonValue v = m_map.value(key);
        if (v.isUndefined() || v.isNull())
            return std::nullopt;
        // 3 and 3.0 are read as 3, while 3.5 and the text "3" fail. The size limit also keeps the
        // cast to qint64 within range.
        const double d = v.toDouble();
        // Whole numbers only; 2^53 is as far as a JSON number stays exact here.
        if (!v.isDouble() || std::trunc(d) != d || std::fabs(d) > 9007199254740992.0) {
            wrongType(key, u"an integer"_s);
            return std::nullopt;
        }
        return static_cast<qint64>(d);
    }

    std::optional<bool> boolean(const QString &key)
    {
        const QJsonValue v = m_map.value(key);
        if (v.isUndefined() || v.isNull())
            return std::nullopt;
        if (!v.isBool()) {
            wrongType(key, u"a bool"_s);
            return std::nullopt;
        }
        return v.toBool();
    }

    std::optional<QDateTime> time(const QString &key)
    {
        const std::optional<QString> t = text(key);
        if (!t)
            return std::nullopt;
        // An empty text is present but no date, so it fails the record, unlike an absent or null
        // field. The quoted value is cut to 40 characters to keep the reason short.
        std::optional<QDateTime> parsed = parseAlistTime(*t);
        if (!parsed)
            fail(u"%1.%2 is no date and time: %3"_s.arg(m_record, key, t->left(40)));
        return parsed;
    }

    // The object under `key`, or none (absent, null, or of another type: then the read fails).
    std::optional<QJsonObject> object(const QString &key)
    {
        const QJsonValue v = m_map.value(key);
        if (v.isUndefined() || v.isNull())
            return std::nullopt;
        if (!v.isObject()) {
            wrongType(key, u"an object"_s);
            return std::nullopt;
        }
        return v.toObject();
    }

    std::optional<QJsonArray> array(const QString &key)
    {
        const QJsonValue v = m_map.value(key);
        if (v.isUndefined() || v.isNull())
            return std::nullopt;
        if (!v.isArray()) {
            wrongType(key, u"a list"_s);
            return std::nullopt;
        }
        return v.toArray();
    }

    // Hands the value over without a type check and so can never fail the record; an absent key
    // gives an undefined value.
    QJsonValue raw(const QString &key) const { return m_map.value(key); }

    // Reads a nested record; its failure is this record's.
    template<typename Record>
    std::optional<Record> record(const QString &key)
    {
        const std::optional<QJsonObject> o = object(key);
        if (!o)
            return std::nullopt;
        QString inner;
        // The inner reason already names its own record, as in "AlistTokenBean.token is not text",
        // so it is passed up unchanged. An absent or null object leaves the field unset without
        // failing.
        std::optional<Record> r = Record::fromJson(*o, &inner);
        if (!r)
            fail(inner);
        return r;
    }

    // Later reasons are dropped. The getters go on reading after a failure, so the reason that is
    // kept is the first in reading order.
    void fail(const QString &reason)
    {
        if (m_error.isEmpty())
            m_error = reason;
    }

    // The record when every field read well; else none with the reason.
    template<typename Record>
    std::optional<Record> finish(Record r, QString *error) const
    {
        // The success of the whole read is decided here and nowhere else; a fromJson() that
        // returned its record directly would lose the failures noted so far. `error` may be null
        // and is left untouched on success.
        if (m_error.isEmpty())
            return r;
        if (error)
            *error = m_error;
        return std::nullopt;
    }

private:
    void wrongType(const QString &key, const QString &expected)
    {
        // Gives, for example, "AlistUserBean.id is not an integer". The three texts are filled in
        // by one call, so a '%1' inside a key is not replaced in turn.
        fail(u"%1.%2 is not %3"_s.arg(m_record, key, expected));
    }

    const QJsonObject &m_map;
    QString m_record;
    QString m_error;
};

} // namespace AlistJson

// Brings the accepted spellings into one ISO form before Qt parses it. "2024-01-02
// 03:04:05.123456789+0800" becomes "2024-01-02T03:04:05.123+08:00".
std::optional<QDateTime> parseAlistTime(const QString &text)
{
    static const QRegularExpression form(
        uR"(^(\d{4}-\d{2}-\d{2}[T ]\d{2}:\d{2}:\d{2})(?:\.(\d+))?(Z|[+-]\d{2}:?\d{2})?$)"_s);
    const QRegularExpressionMatch m = form.match(text.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    QString normal = m.captured(1);
    // The date takes the first 10 characters, so index 10 is the separator, either 'T' or a space.
    normal[10] = u'T';
    const QString fraction = m.captured(2);
    // Exactly three digits are written: "5" becomes "500", a missing fraction "000", and further
    // digits are cut off, not rounded.
    normal += u'.' + (fraction + u"000"_s).left(3);
    QString zone = m.captured(3);
    if (zone.isEmpty())
        zone = u"Z"_s; // the server writes UTC when it writes no offset
    else if (zone.size() == 5)
        zone.insert(3, u':');
    const QDateTime parsed = QDateTime::fromString(normal + zone, Qt::ISODateWithMs);
    // The pattern checks only the shape; a month 13 passes it and is turned down here.
    if (!parsed.isValid())
        return std::nullopt;
    return parsed;
}

std::optional<AlistTokenBean> AlistTokenBean::fromJson(const QJsonObject &map, QString *error)
{
    AlistJson::Reader in(map, u"AlistTokenBean"_s);
    AlistTokenBean r;
    r.token = in.text(u"token"_s);
    return in.finish(r, error);
}

std::optional<AlistLoginBean> AlistLoginBean::fromJson(const QJsonObject &map, QString *error)
{
    AlistJson::Reader in(map, u"AlistLoginBean"_s);
    AlistLoginBean r;
    r.code = in.integer(u"code"_s);
    r.message = in.text(u"message"_s);
    // A null or absent "data" leaves the field unset and the record still succeeds, so the code
    // and message of a refusal can be read.
    r.data = in.record<AlistTokenBean>(u"data"_s);
    return in.finish(r, error);
}

std::optional<AlistUserBean> AlistUserBean::fromJson(const QJsonObject &map, QString *error)
{
    AlistJson::Reader in(map, u"AlistUserBean"_s);
    AlistUserBean r;
    r.id = in.integer(u"id"_s);
    r.username = in.text(u"username"_s);
    r.password = in.text(u"password"_s);
    r.basePath = in.text(u"base_path"_s);
    r.role = in.integer(u"role"_s);
    r.disabled = in.boolean(u"disabled"_s);
    r.permission = in.integer(u"permission"_s);
    r.ssoId = in.text(u"sso_id"_s);
    r.otp = in.boolean(u"otp"_s);
    return in.finish(r, error);
}

std::optional<AlistMeBean> AlistMeBean::fromJson(const QJsonObject &map, QString *error)
{
    AlistJson::Reader in(map, u"AlistMeBean"_s);
    AlistMeBean r;
    r.code = in.integer(u"code"_s);
    r.message = in.text(u"message"_s);
    r.data = in.record<AlistUserBean>(u"data"_s);
    return in.finish(r, error);
}

std::optional<AlistFsItemBean> AlistFsItemBean::fromJson(const QJsonObject &map, QString *error)
{
    AlistJson::Reader in(map, u"AlistFsItemBean"_s);
    AlistFsItemBean r;
    r.id = in.text(u"id"_s);
    r.path = in.text(u"path"_s);
    r.name = in.text(u"name"_s);
    r.size = in.integer(u"size"_s);
    r.isDir = in.boolean(u"is_dir"_s);
    r.modified = in.time(u"modified"_s);
    r.created = in.time(u"created"_s);
    r.sign = in.text(u"sign"_s);
    r.thumb = in.text(u"thumb"_s);
    r.type = in.integer(u"type"_s);
    // Both spellings of the key are kept apart, each as it came, whatever its type.
    r.hashinfo = in.raw(u"hashinfo"_s);
    r.hashInfo = in.raw(u"hash_info"_s);
    return in.finish(r, error);
}

std::optional<AlistFsDataBean> AlistFsDataBean::fromJson(const QJsonObject &map, QString *error)
{
    AlistJson::Reader in(map, u"AlistFsDataBean"_s);
    AlistFsDataBean r;
    // An absent or null "content" leaves the field unset, while an empty list sets it to a list
    // without items, so the two can be told apart.
    if (const std::optional<QJsonArray> list = in.array(u"content"_s)) {
        QList<AlistFsItemBean> items;
        items.reserve(list->size());
        for (const QJsonValue &element : *list) {
            QString inner;
            std::optional<AlistFsItemBean> item = AlistFsItemBean::fromJson(JsonUtil::toMap(element), &inner);
            // One unreadable item fails the whole listing. The items read before it are still
            // stored in the record, but finish() then returns none, so no shortened list gets out.
            if (!item) {
                in.fail(inner);
                break;
            }
            items.append(std::move(*item));
        }
        r.content = std::move(items);
    }
    r.total = in.integer(u"total"_s);
    r.readme = in.text(u"readme"_s);
    r.header = in.text(u"header"_s);
    r.write = in.boolean(u"write"_s);
    r.provider = in.text(u"provider"_s);
    return in.finish(std::move(r), error);
}

std::optional<AlistFsListBean> AlistFsListBean::fromJson(const QJsonObject &map, QString *error)
{
    AlistJson::Reader in(map, u"AlistFsListBean"_s);
    AlistFsListBean r;
    r.code = in.integer(u"code"_s);
    r.message = in.text(u"message"_s);
    // A failure in a single file entry reaches this level through the data record and makes the
    // whole answer fail with that entry's reason.
    r.data = in.record<AlistFsDataBean>(u"data"_s);
    return in.finish(std::move(r), error);
}
