/*
 * Moves one watch history record between its struct, a database row and JSON. All reading ends in
 * the fromMap that takes a QJsonObject, so rows and JSON get the same defaults, and all writing
 * goes through toMap. The snake_case column names are the keys in both forms, so a new column has
 * to be added to columns, toMap and fromMap, in the same place in the first two.
 */
#include "library/records/videohistorybean.h"

#include "core/json/jsonutil.h"
#include "library/records/beanjson.h"

using namespace Qt::StringLiterals;
using namespace BeanJson;

const QStringList &VideoHistoryBean::columns()
{
    // Built once, at the first call, and kept until the program ends, so the returned reference
    // stays valid for callers.
    static const QStringList c{u"id"_s,         u"library_id"_s, u"library_name"_s, u"video_id"_s,   u"name"_s,
                               u"cover"_s,      u"overview"_s,   u"group_index"_s,  u"group_name"_s, u"play_index"_s,
                               u"index_name"_s, u"position"_s,   u"duration"_s,     u"update_date"_s};
    return c;
}

OrderedJson VideoHistoryBean::toMap() const
{
    OrderedJson o = OrderedJson::object();
    o.insert(u"id"_s, id);
    o.insert(u"library_id"_s, libraryId);
    o.insert(u"library_name"_s, libraryName);
    o.insert(u"video_id"_s, videoId);
    o.insert(u"name"_s, name);
    o.insert(u"cover"_s, cover);
    o.insert(u"overview"_s, overview);
    o.insert(u"group_index"_s, groupIndex);
    o.insert(u"group_name"_s, groupName);
    o.insert(u"play_index"_s, playIndex);
    o.insert(u"index_name"_s, indexName);
    o.insert(u"position"_s, position);
    o.insert(u"duration"_s, duration);
    o.insert(u"update_date"_s, updateDate);
    return o;
}

VideoHistoryBean VideoHistoryBean::fromMap(const QJsonObject &row)
{
    VideoHistoryBean b;
    // The id and the duration stay optional, so "not stored yet" and "not known" do not turn into
    // 0; idValue and durationValue make that step for the properties.
    b.id = optInt(row, u"id"_s);
    b.libraryId = JsonUtil::getInt64(row, u"library_id"_s, 0);
    b.libraryName = string(row, u"library_name"_s);
    b.videoId = string(row, u"video_id"_s);
    b.name = string(row, u"name"_s);
    b.cover = string(row, u"cover"_s);
    b.overview = string(row, u"overview"_s);
    b.groupIndex = JsonUtil::getInt(row, u"group_index"_s, 0);
    b.groupName = string(row, u"group_name"_s);
    b.playIndex = JsonUtil::getInt(row, u"play_index"_s, 0);
    b.indexName = string(row, u"index_name"_s);
    b.position = JsonUtil::getInt64(row, u"position"_s, 0);
    b.duration = optInt(row, u"duration"_s);
    b.updateDate = JsonUtil::getInt64(row, u"update_date"_s, 0);
    return b;
}

// Converts the row to a JSON object first and leaves the defaults to the other overload.
VideoHistoryBean VideoHistoryBean::fromMap(const QVariantMap &row)
{
    return fromMap(fromRow(row));
}

// Only a value that is no object gives nullopt. An object without a single known key still gives a
// record, filled with defaults.
std::optional<VideoHistoryBean> VideoHistoryBean::fromJson(const QJsonValue &value)
{
    const std::optional<QJsonObject> o = asObject(value);
    if (!o)
        return std::nullopt;
    return fromMap(*o);
}
