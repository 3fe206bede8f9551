/*
 * Writes a continue-watching card as a JSON object and reads it back under the same keys. Only a
 * value that is no object is refused; a card with missing fields is still built.
 */
#include "library/records/resumeitembean.h"

#include "core/json/jsonutil.h"
#include "library/records/beanjson.h"

using namespace Qt::StringLiterals;

OrderedJson ResumeItemBean::toJson() const
{
    OrderedJson o = OrderedJson::object();
    o.insert(u"title"_s, title);
    o.insert(u"subtitle"_s, subtitle);
    o.insert(u"id"_s, id);
    o.insert(u"cover"_s, cover);
    o.insert(u"position"_s, position);
    o.insert(u"rating"_s, rating);
    o.insert(u"libraryId"_s, libraryId);
    return o;
}

std::optional<ResumeItemBean> ResumeItemBean::fromJson(const QJsonValue &value)
{
    const std::optional<QJsonObject> o = BeanJson::asObject(value);
    if (!o)
        return std::nullopt;
    ResumeItemBean b;
    b.title = BeanJson::string(*o, u"title"_s);
    b.subtitle = BeanJson::string(*o, u"subtitle"_s);
    b.id = BeanJson::string(*o, u"id"_s);
    // cover and rating keep an unset state, while the other texts are plain strings and have none.
    b.cover = BeanJson::optString(*o, u"cover"_s);
    b.position = BeanJson::string(*o, u"position"_s);
    b.rating = BeanJson::optString(*o, u"rating"_s);
    // A card without a library number gets 0, the member's own default.
    b.libraryId = JsonUtil::getInt64(*o, u"libraryId"_s, 0);
    return b;
}
