/*
 * Maps JSON items of one source to the shared category, episode, actor, director and genre
 * records. The item mappers first pass their value through objectOf, so an unusable item yields a
 * record built from an empty object and not a failure.
 */
#include "library/records/tavolenprorecords.h"

#include "core/json/jsonutil.h"
#include "library/records/beanjson.h"

using namespace Qt::StringLiterals;

namespace TavolenProRecords {

namespace {
QJsonObject objectOf(const QJsonValue &value)
{
    return BeanJson::asObject(value).value_or(QJsonObject());
}
} // namespace

CategoryBean category(const QJsonValue &item)
{
    const QJsonObject o = objectOf(item);
    CategoryBean b;
    b.id = JsonUtil::getString(o, u"id"_s);
    b.name = JsonUtil::getString(o, u"name"_s);
    return b;
}

VideoPlayBean episode(const QJsonValue &item)
{
    const QJsonObject o = objectOf(item);
    VideoPlayBean b;
    b.episodeNumber = JsonUtil::getInt(o, u"episode_number"_s, 0);
    b.seasonNumber = JsonUtil::getInt(o, u"season_number"_s, 0);
    // Needs episodeNumber to be set first. Number 3 with the name "Pilot" gives "3. Pilot";
    // without a number the prefix is "0. ".
    b.name = QString::number(b.episodeNumber) + u". "_s + JsonUtil::getString(o, u"name"_s);
    b.id = JsonUtil::getString(o, u"id"_s);
    b.overview = JsonUtil::getString(o, u"overview"_s);
    b.cover = JsonUtil::getString(o, u"still_path"_s);
    b.premiereDate = JsonUtil::getString(o, u"air_date"_s);
    b.position = 0;
    return b;
}

ActorBean actor(const QJsonValue &item)
{
    const QJsonObject o = objectOf(item);
    // Filled by position with two values of the same type, so swapping them would still compile.
    return ActorBean{BeanJson::optString(o, u"name"_s), BeanJson::optString(o, u"cover_path"_s)};
}

DirectorBean director(const QJsonValue &item)
{
    const QJsonObject o = objectOf(item);
    return DirectorBean{BeanJson::optString(o, u"name"_s), BeanJson::optString(o, u"cover_path"_s)};
}

QList<GenreBean> genres(const QJsonValue &list)
{
    QList<GenreBean> out;
    const QJsonArray items = JsonUtil::toList(list);
    for (const QJsonValue &v : items)
        if (!v.isNull() && !v.isUndefined())
            out.append(GenreBean{JsonUtil::toStr(v)});
    return out;
}

} // namespace TavolenProRecords
