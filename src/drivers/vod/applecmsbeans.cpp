/*
 * Converts the answers of Apple-CMS sites between JSON and records. The field lists of the header
 * are expanded twice, with a reading macro in fromJson and a writing macro in toJson, so names,
 * types and key order come from one place. Lists go through listOf, which calls the element's own
 * fromJson and gives up the whole list when one element is refused. That failure travels up to the
 * outer fromJson, with its reason in the caller's error string.
 */
#include "drivers/vod/applecmsbeans.h"

#include "core/json/jsonutil.h"

#include <QJsonArray>

using namespace Qt::StringLiterals;

namespace AppleCmsBeanJson {

// The names readT, readI and readD are pasted together by APPLECMS_READ_FIELD from the type letter
// of a field. A new letter needs a reader here and a matching APPLECMS_FIELD_TYPE_ macro in the
// header.
QString readT(const QJsonObject &o, const QString &key)
{
    return JsonUtil::toStr(o.value(key));
}

int readI(const QJsonObject &o, const QString &key)
{
    return JsonUtil::toInt(o.value(key));
}

double readD(const QJsonObject &o, const QString &key)
{
    return JsonUtil::toDouble(o.value(key));
}

// QJsonObject::value gives Undefined for a missing key, so this treats a missing key and an
// explicit null alike.
bool isUnset(const QJsonValue &v)
{
    return v.isUndefined() || v.isNull();
}

// Callers may pass no string, as fromJson does by default; the reason is then dropped.
void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

// The elements of `key`: none when missing or null, an error when not an array.
std::optional<QJsonArray> arrayOf(const QJsonObject &map, const QString &key, bool *bad, QString *error)
{
    // Nothing is returned in two cases, and only `bad` tells them apart: it is set for a wrong
    // type and left alone for a missing key. It is never cleared here, so the caller must start it
    // at false.
    const QJsonValue v = map.value(key);
    if (isUnset(v))
        return std::nullopt;
    if (!v.isArray()) {
        *bad = true;
        setError(error, u"the \"%1\" member is not an array"_s.arg(key));
        return std::nullopt;
    }
    return v.toArray();
}

// Every element read by `read` (which answers nothing for an element it refuses).
template<typename T, typename Read>
std::optional<std::optional<QList<T>>> listOf(const QJsonObject &map, const QString &key, QString *error, Read read)
{
    // The result has two layers. An unset outer one means failure, a set outer with an unset inner
    // one means the key was missing or null, and a set inner one is the list, which may be empty.
    bool bad = false;
    const std::optional<QJsonArray> items = arrayOf(map, key, &bad, error);
    if (bad)
        return std::nullopt;
    // The type is spelled out on purpose: std::nullopt here would unset the outer layer and turn a
    // missing key into a failure.
    if (!items)
        return std::optional<QList<T>>();
    QList<T> out;
    out.reserve(items->size());
    for (const QJsonValue &v : *items) {
        std::optional<T> item = read(v);
        // One refused element discards those already read: if the third of 20 is refused, the
        // caller gets no list at all.
        if (!item)
            return std::nullopt;
        out.append(std::move(*item));
    }
    return std::optional<QList<T>>(std::move(out));
}

} // namespace AppleCmsBeanJson

// Expects locals named `o` (the source object) and `b` (the record). X(T, vodId, "vod_id") becomes
// b.vodId = AppleCmsBeanJson::readT(o, QStringLiteral("vod_id"));
#define APPLECMS_READ_FIELD(type, member, key) b.member = AppleCmsBeanJson::read##type(o, QStringLiteral(key));
// Expects a local named `out` and must be used inside a member function, where `member` is the
// record's own field.
#define APPLECMS_WRITE_FIELD(type, member, key) out.insert(QStringLiteral(key), member);

// --- the provide lists ----------------------------------------------------------------------------

std::optional<AppleCmsVodBean> AppleCmsVodBean::fromJson(const QJsonValue &value, QString *error)
{
    // Stricter than the detail record: a non-object is refused here, which makes listOf fail the
    // whole answer.
    if (!value.isObject()) {
        AppleCmsBeanJson::setError(error, u"a \"list\" element is not an object"_s);
        return std::nullopt;
    }
    const QJsonObject o = value.toObject();
    AppleCmsVodBean b;
    APPLECMS_LIST_VOD_FIELDS(APPLECMS_READ_FIELD)
    return b;
}

OrderedJson AppleCmsVodBean::toJson() const
{
    OrderedJson out = OrderedJson::object();
    APPLECMS_LIST_VOD_FIELDS(APPLECMS_WRITE_FIELD)
    return out;
}

AppleCmsClassBean AppleCmsClassBean::fromJson(const QJsonValue &value)
{
    // Never refuses: an element that isn't an object becomes a category with empty texts.
    const QJsonObject o = JsonUtil::toMap(value);
    return AppleCmsClassBean{AppleCmsBeanJson::readT(o, u"type_id"_s), AppleCmsBeanJson::readT(o, u"type_name"_s)};
}

OrderedJson AppleCmsClassBean::toJson() const
{
    OrderedJson out = OrderedJson::object();
    out.insert(u"type_id"_s, typeId);
    out.insert(u"type_name"_s, typeName);
    return out;
}

// Only copies the values. A `code` that reports an error doesn't make the reading fail, so callers
// have to look at it themselves.
void AppleCmsPaging::read(const QJsonObject &map)
{
    code = AppleCmsBeanJson::readI(map, u"code"_s);
    msg = AppleCmsBeanJson::readT(map, u"msg"_s);
    page = AppleCmsBeanJson::readI(map, u"page"_s);
    pagecount = AppleCmsBeanJson::readI(map, u"pagecount"_s);
    limit = AppleCmsBeanJson::readI(map, u"limit"_s);
    total = AppleCmsBeanJson::readI(map, u"total"_s);
}

// Adds to the caller's object instead of creating one. It has to run before the lists are
// inserted, so that the paging keys come first.
void AppleCmsPaging::write(OrderedJson &out) const
{
    out.insert(u"code"_s, code);
    out.insert(u"msg"_s, msg);
    out.insert(u"page"_s, page);
    out.insert(u"pagecount"_s, pagecount);
    out.insert(u"limit"_s, limit);
    out.insert(u"total"_s, total);
}

std::optional<AppleCmsListBean> AppleCmsListBean::fromJson(const QJsonObject &map, QString *error)
{
    AppleCmsListBean b;
    b.read(map);
    auto list = AppleCmsBeanJson::listOf<AppleCmsVodBean>(map, u"list"_s, error, [error](const QJsonValue &v) {
        return AppleCmsVodBean::fromJson(v, error);
    });
    // Read even when "list" has already failed; if both are wrong, `error` ends up with the reason
    // for "class". The reader accepts every element, so this fails only when "class" is not an
    // array.
    auto classes = AppleCmsBeanJson::listOf<AppleCmsClassBean>(map, u"class"_s, error, [](const QJsonValue &v) {
        return std::optional<AppleCmsClassBean>(AppleCmsClassBean::fromJson(v));
    });
    // Tests the outer layer only: an answer without "list" or "class" passes, and the inner
    // optional is then stored unset.
    if (!list || !classes)
        return std::nullopt;
    b.list = std::move(*list);
    b.classes = std::move(*classes);
    return b;
}

OrderedJson AppleCmsListBean::toJson() const
{
    OrderedJson out = OrderedJson::object();
    write(out);
    // An empty list is written as [], while a missing and a null "list" both come back as no key.
    if (list)
        out.insert(u"list"_s, toJsonArray(*list));
    if (classes)
        out.insert(u"class"_s, toJsonArray(*classes));
    return out;
}

// --- the detail -----------------------------------------------------------------------------------

std::optional<AppleCmsDetailBean> AppleCmsDetailBean::fromJson(const QJsonValue &value, QString *error)
{
    // This record can't fail. The parameter is there because AppleCmsItemList calls
    // Item::fromJson(v, error) for every item type.
    Q_UNUSED(error)
    const QJsonObject o = JsonUtil::toMap(value);
    AppleCmsDetailBean b;
    APPLECMS_VOD_FIELDS_1_4(APPLECMS_READ_FIELD)
    APPLECMS_VOD_FIELDS_5A(APPLECMS_READ_FIELD)
    APPLECMS_VOD_FIELDS_5_TIME(APPLECMS_READ_FIELD)
    APPLECMS_VOD_FIELDS_5B_6(APPLECMS_READ_FIELD)
    APPLECMS_VOD_FIELDS_7(APPLECMS_READ_FIELD)
    return b;
}

OrderedJson AppleCmsDetailBean::toJson() const
{
    // The order of these expansions is the key order of the output. The two counters have their
    // own group so that they can stand between "vod_time_add" and "vod_trysee" here and be left
    // out of the data list.
    OrderedJson out = OrderedJson::object();
    APPLECMS_VOD_FIELDS_1_4(APPLECMS_WRITE_FIELD)
    APPLECMS_VOD_FIELDS_5A(APPLECMS_WRITE_FIELD)
    APPLECMS_VOD_FIELDS_5_TIME(APPLECMS_WRITE_FIELD)
    APPLECMS_VOD_FIELDS_5B_6(APPLECMS_WRITE_FIELD)
    APPLECMS_VOD_FIELDS_7(APPLECMS_WRITE_FIELD)
    return out;
}

// --- the data list --------------------------------------------------------------------------------

AppleCmsDataTypeBean AppleCmsDataTypeBean::fromJson(const QJsonObject &map)
{
    // The id is a number here, while AppleCmsClassBean keeps the same key as text.
    return AppleCmsDataTypeBean{AppleCmsBeanJson::readI(map, u"type_id"_s),
                                AppleCmsBeanJson::readT(map, u"type_name"_s)};
}

OrderedJson AppleCmsDataTypeBean::toJson() const
{
    OrderedJson out = OrderedJson::object();
    out.insert(u"type_id"_s, typeId);
    out.insert(u"type_name"_s, typeName);
    return out;
}

std::optional<AppleCmsDataVodBean> AppleCmsDataVodBean::fromJson(const QJsonValue &value, QString *error)
{
    const QJsonObject o = JsonUtil::toMap(value);
    AppleCmsDataVodBean b;
    // The "time" counter group is not expanded, since this struct doesn't declare those members.
    APPLECMS_VOD_FIELDS_1_4(APPLECMS_READ_FIELD)
    APPLECMS_VOD_FIELDS_5A(APPLECMS_READ_FIELD)
    APPLECMS_VOD_FIELDS_5B_6(APPLECMS_READ_FIELD)
    const QJsonValue type = o.value(u"type"_s);
    // A missing or null "type" leaves the member unset and the video is kept; another non-object
    // value, such as a number, refuses the video and with it the whole list.
    if (!AppleCmsBeanJson::isUnset(type)) {
        if (!type.isObject()) {
            AppleCmsBeanJson::setError(error, u"the \"type\" member of a video is not an object"_s);
            return std::nullopt;
        }
        b.type = AppleCmsDataTypeBean::fromJson(type.toObject());
    }
    b.detailLink = AppleCmsBeanJson::readT(o, u"detail_link"_s);
    return b;
}

OrderedJson AppleCmsDataVodBean::toJson() const
{
    // "type" is written even when unset, as an empty OrderedJson, so the key keeps its place
    // before "detail_link".
    OrderedJson out = OrderedJson::object();
    APPLECMS_VOD_FIELDS_1_4(APPLECMS_WRITE_FIELD)
    APPLECMS_VOD_FIELDS_5A(APPLECMS_WRITE_FIELD)
    APPLECMS_VOD_FIELDS_5B_6(APPLECMS_WRITE_FIELD)
    out.insert(u"type"_s, type ? type->toJson() : OrderedJson());
    out.insert(u"detail_link"_s, detailLink);
    return out;
}

// --- the item lists -------------------------------------------------------------------------------

template<typename Item>
std::optional<AppleCmsItemList<Item>> AppleCmsItemList<Item>::fromJson(const QJsonObject &map, QString *error)
{
    AppleCmsItemList<Item> b;
    b.read(map);
    auto list = AppleCmsBeanJson::listOf<Item>(map, u"list"_s, error,
                                               [error](const QJsonValue &v) { return Item::fromJson(v, error); });
    if (!list)
        return std::nullopt;
    b.list = std::move(*list);
    return b;
}

template<typename Item>
OrderedJson AppleCmsItemList<Item>::toJson() const
{
    OrderedJson out = OrderedJson::object();
    write(out);
    out.insert(u"list"_s, list ? toJsonArray(*list) : OrderedJson());
    return out;
}

// The template's members are defined in this source file, so other sources can link only against
// the item types instantiated here. A further type needs its own line, a fromJson taking a value
// and an error pointer, and a toJson.
template struct AppleCmsItemList<AppleCmsDetailBean>;
template struct AppleCmsItemList<AppleCmsDataVodBean>;
