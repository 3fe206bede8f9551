/*
 * Converts categories and filter rows to and from JSON and works out which filter values are
 * chosen. Both fromJson functions take an object or its JSON text and give nothing for other
 * values, while keys missing from an accepted object fall back to empty, unset or default fields.
 * chosenFilters asks each row for its selectedValue and collects the pairs.
 */
#include "library/records/categorybean.h"

#include "core/json/jsonutil.h"
#include "library/records/beanjson.h"

using namespace Qt::StringLiterals;
using namespace BeanJson;

OrderedJson CategoryBean::toJson() const
{
    OrderedJson o = OrderedJson::object();
    o.insert(u"id"_s, id);
    o.insert(u"name"_s, name);
    o.insert(u"cover"_s, cover);
    o.insert(u"type"_s, type);
    return o;
}

std::optional<CategoryBean> CategoryBean::fromJson(const QJsonValue &value)
{
    const std::optional<QJsonObject> o = asObject(value);
    if (!o)
        return std::nullopt;
    return CategoryBean{string(*o, u"id"_s), string(*o, u"name"_s), optString(*o, u"cover"_s),
                        optString(*o, u"type"_s)};
}

QString FilterGroupBean::selectedValue() const
{
    // fromJson stores the index without comparing it with the options, so it can be negative or
    // too large; even the default 0 is out of range when there are no options.
    if (selectedIndex < 0 || selectedIndex >= options.size())
        return {};
    return options.at(selectedIndex).value;
}

OrderedJson FilterGroupBean::toJson() const
{
    OrderedJson list = OrderedJson::array();
    for (const OptionBean &opt : options)
        list.append(OrderedJson::object().insert(u"value"_s, opt.value).insert(u"label"_s, opt.label));
    OrderedJson o = OrderedJson::object();
    o.insert(u"key"_s, key);
    o.insert(u"title"_s, title);
    o.insert(u"selectedIndex"_s, selectedIndex);
    o.insert(u"options"_s, list);
    return o;
}

std::optional<FilterGroupBean> FilterGroupBean::fromJson(const QJsonValue &value)
{
    const std::optional<QJsonObject> o = asObject(value);
    if (!o)
        return std::nullopt;
    FilterGroupBean b;
    b.key = string(*o, u"key"_s);
    b.title = string(*o, u"title"_s);
    b.selectedIndex = JsonUtil::getInt(*o, u"selectedIndex"_s, 0);
    const QJsonArray list = JsonUtil::getList(*o, u"options"_s);
    // An element that is not an object is skipped, but an object lacking "value" or "label" is
    // kept with empty text.
    for (const QJsonValue &v : list)
        if (const std::optional<QJsonObject> opt = asObject(v))
            b.options.append(OptionBean{string(*opt, u"value"_s), string(*opt, u"label"_s)});
    return b;
}

QList<std::pair<QString, QString>> FilterGroupBean::chosenFilters(const QList<FilterGroupBean> &rows)
{
    QList<std::pair<QString, QString>> out;
    for (const FilterGroupBean &row : rows) {
        const QString v = row.selectedValue();
        // With the option values "" and "2024", index 0 leaves the row out and index 1 adds its
        // key with "2024".
        if (!v.isEmpty())
            out.append({row.key, v});
    }
    return out;
}
