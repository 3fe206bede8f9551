/*
 * Converts the audiobook records to and from JSON and supplies the fixed filter, sort and order
 * choices. Each toJson writes the member names its fromJson reads, so a renamed member has to
 * change in both. A shelf nests its books through the book's own conversion.
 */
#include "library/records/audiobookbean.h"

#include "core/json/jsonutil.h"
#include "library/records/audiobookplaybean.h"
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
    o.insert(u"authorName"_s, authorName);
    return o;
}

std::optional<AudiobookBean> AudiobookBean::fromJson(const QJsonValue &value)
{
    // A value that does not yield an object gives no bean at all, which callers can tell apart
    // from a bean with empty fields.
    const std::optional<QJsonObject> o = asObject(value);
    if (!o)
        return std::nullopt;
    // The values are matched to the struct's fields by position. Five strings follow one another,
    // so reordering the fields without reordering this list would still compile and mix them up.
    return AudiobookBean{JsonUtil::getInt64(*o, u"libraryId"_s, 0),
                         string(*o, u"id"_s),
                         string(*o, u"title"_s),
                         string(*o, u"description"_s),
                         string(*o, u"cover"_s),
                         string(*o, u"authorName"_s)};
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
    // Positional as well: label first, then the books, each read as an AudiobookBean.
    return AudiobookShelfBean{string(*o, u"label"_s), listOf<AudiobookBean>(o->value(u"books"_s))};
}

QList<FilterOptionBean> AudiobookFilterBean::defaultFilterKinds()
{
    return {FilterOptionBean{QString(), u"all"_s}};
}

QList<FilterOptionBean> AudiobookFilterBean::defaultSortOptions()
{
    // Each pair is the server's sort text, then the translation key of its label. Both are
    // strings, so a swapped pair compiles unnoticed.
    return {
        {u"media.metadata.authorName"_s, u"filter_author_name"_s},
        {u"media.metadata.publishedYear"_s, u"filter_published_year"_s},
        {u"media.metadata.addedAt"_s, u"filter_added_at"_s},
        {u"size"_s, u"filter_file_size"_s},
        {u"media.duration"_s, u"filter_duration"_s},
        {u"random"_s, u"filter_random"_s},
        {u"progress"_s, u"filter_last_listen_time"_s},
        {u"progress.createdAt"_s, u"filter_started_listening"_s},
        {u"progress.finishedAt"_s, u"filter_finished_listening"_s},
    };
}

QList<FilterOptionBean> AudiobookFilterBean::defaultOrderOptions()
{
    // Takes the second entry from descendingOrder, so a choice picked from this list compares
    // equal to it, key and label alike.
    return {{u"0"_s, u"order_ascending"_s}, descendingOrder()};
}

FilterOptionBean AudiobookFilterBean::descendingOrder()
{
    return {u"1"_s, u"order_descending"_s};
}
