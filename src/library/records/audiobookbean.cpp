#include "library/records/audiobookbean.h"

#include "core/json/jsonutil.h"
#include "library/records/beanjson.h"

using namespace Qt::StringLiterals;
using namespace BeanJson;

OrderedJson AudiobookBean::toJson() const
{
    OrderedJson o = OrderedJson::object();
    o.insert(u"libraryId"_s, libraryId);
    o.insert(u"id"_s, id);
    o.insert(u"title"_s, title);
    o.insert(u"description"_s, description);
    o.insert(u"cover"_s, cover);
    o.insert(u"author"_s, author);
    return o;
}

std::optional<AudiobookBean> AudiobookBean::fromJson(const QJsonValue &value)
{
    const std::optional<QJsonObject> o = asObject(value);
    if (!o)
        return std::nullopt;
    return AudiobookBean{JsonUtil::getInt64(*o, u"libraryId"_s, 0), string(*o, u"id"_s),
                         string(*o, u"title"_s),  string(*o, u"description"_s),
                         string(*o, u"cover"_s),  string(*o, u"author"_s)};
}

OrderedJson AudiobookLibraryBean::toJson() const
{
    return OrderedJson::object().insert(u"id"_s, id).insert(u"name"_s, name);
}

std::optional<AudiobookLibraryBean> AudiobookLibraryBean::fromJson(const QJsonValue &value)
{
    const std::optional<QJsonObject> o = asObject(value);
    if (!o)
        return std::nullopt;
    return AudiobookLibraryBean{string(*o, u"id"_s), string(*o, u"name"_s)};
}

OrderedJson AudiobookShelfBean::toJson() const
{
    return OrderedJson::object().insert(u"label"_s, label).insert(u"books"_s, toJsonArray(books));
}

std::optional<AudiobookShelfBean> AudiobookShelfBean::fromJson(const QJsonValue &value)
{
    const std::optional<QJsonObject> o = asObject(value);
    if (!o)
        return std::nullopt;
    return AudiobookShelfBean{string(*o, u"label"_s), listOf<AudiobookBean>(o->value(u"books"_s))};
}
