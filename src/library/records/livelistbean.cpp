/*
 * Turns live channel lists into JSON and back on three nested levels: a list holds groups, a group
 * holds channels, and the BeanJson list helpers carry one level into the next. Reading gives
 * nothing where asObject finds no object.
 */
#include "library/records/livelistbean.h"

#include "core/json/jsonutil.h"
#include "library/records/beanjson.h"

using namespace Qt::StringLiterals;
using namespace BeanJson;

OrderedJson LiveChannelBean::toJson() const
{
    OrderedJson o = OrderedJson::object();
    o.insert(u"name"_s, name);
    o.insert(u"cover"_s, cover);
    o.insert(u"urls"_s, urls);
    return o;
}

std::optional<LiveChannelBean> LiveChannelBean::fromJson(const QJsonValue &value)
{
    const std::optional<QJsonObject> o = asObject(value);
    if (!o)
        return std::nullopt;
    // urls is a plain list in the bean, so a channel where optStringList yields nothing is kept
    // with an empty list instead of being refused.
    return LiveChannelBean{string(*o, u"name"_s), optString(*o, u"cover"_s),
                           optStringList(*o, u"urls"_s).value_or(QStringList())};
}

OrderedJson LiveGroupBean::toJson() const
{
    OrderedJson o = OrderedJson::object();
    o.insert(u"group_name"_s, groupName);
    // An unset list leaves the key out, while a set list is written even when it has no channels.
    if (channels)
        o.insert(u"list"_s, toJsonArray(*channels));
    return o;
}

std::optional<LiveGroupBean> LiveGroupBean::fromJson(const QJsonValue &value)
{
    const std::optional<QJsonObject> o = asObject(value);
    if (!o)
        return std::nullopt;
    return LiveGroupBean{string(*o, u"group_name"_s), optListOf<LiveChannelBean>(*o, u"list"_s)};
}

OrderedJson LiveListBean::toJson() const
{
    OrderedJson o = OrderedJson::object();
    o.insert(u"library_id"_s, libraryId);
    if (groups)
        o.insert(u"group_list"_s, toJsonArray(*groups));
    return o;
}

std::optional<LiveListBean> LiveListBean::fromJson(const QJsonValue &value)
{
    const std::optional<QJsonObject> o = asObject(value);
    if (!o)
        return std::nullopt;
    // A missing library_id reads as 0, the same value a fresh bean has.
    return LiveListBean{JsonUtil::getInt64(*o, u"library_id"_s, 0), optListOf<LiveGroupBean>(*o, u"group_list"_s)};
}
