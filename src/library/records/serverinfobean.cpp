/*
 * Writes a server's name and item counts as a flat JSON object and reads them back under the same
 * keys. A value that is no object gives nothing, whereas an object lacking some of the keys still
 * gives a summary.
 */
#include "library/records/serverinfobean.h"

#include "core/json/jsonutil.h"
#include "library/records/beanjson.h"

using namespace Qt::StringLiterals;

OrderedJson ServerInfoBean::toJson() const
{
    OrderedJson o = OrderedJson::object();
    o.insert(u"serverName"_s, serverName);
    o.insert(u"movieCount"_s, movieCount);
    o.insert(u"seriesCount"_s, seriesCount);
    o.insert(u"episodeCount"_s, episodeCount);
    o.insert(u"artistCount"_s, artistCount);
    o.insert(u"songCount"_s, songCount);
    o.insert(u"albumCount"_s, albumCount);
    return o;
}

std::optional<ServerInfoBean> ServerInfoBean::fromJson(const QJsonValue &value)
{
    const std::optional<QJsonObject> o = BeanJson::asObject(value);
    if (!o)
        return std::nullopt;
    ServerInfoBean b;
    b.serverName = BeanJson::string(*o, u"serverName"_s);
    // The fallback of 0 here and for the counts below means that a missing count and a real count
    // of zero look alike after reading.
    b.movieCount = JsonUtil::getInt64(*o, u"movieCount"_s, 0);
    b.seriesCount = JsonUtil::getInt64(*o, u"seriesCount"_s, 0);
    b.episodeCount = JsonUtil::getInt64(*o, u"episodeCount"_s, 0);
    b.artistCount = JsonUtil::getInt64(*o, u"artistCount"_s, 0);
    b.songCount = JsonUtil::getInt64(*o, u"songCount"_s, 0);
    b.albumCount = JsonUtil::getInt64(*o, u"albumCount"_s, 0);
    return b;
}
