/*
 * Writes and reads one file entry under the same keys in both directions. A missing name, path or
 * type reads as empty text, the other fields as unset.
 */
#include "library/records/fileitembean.h"

#include "library/records/beanjson.h"

using namespace Qt::StringLiterals;
using namespace BeanJson;

OrderedJson FileItemBean::toJson() const
{
    OrderedJson o = OrderedJson::object();
    o.insert(u"name"_s, name);
    o.insert(u"path"_s, path);
    o.insert(u"thumb"_s, thumb);
    o.insert(u"type"_s, type);
    o.insert(u"playUrl"_s, playUrl);
    o.insert(u"extension"_s, extension);
    o.insert(u"size"_s, size);
    o.insert(u"fileId"_s, fileId);
    return o;
}

std::optional<FileItemBean> FileItemBean::fromJson(const QJsonValue &value)
{
    const std::optional<QJsonObject> o = asObject(value);
    if (!o)
        return std::nullopt;
    FileItemBean b;
    b.name = string(*o, u"name"_s);
    b.path = string(*o, u"path"_s);
    b.thumb = optString(*o, u"thumb"_s);
    b.type = string(*o, u"type"_s);
    b.playUrl = optString(*o, u"playUrl"_s);
    b.extension = optString(*o, u"extension"_s);
    // Numeric text is accepted too. An unreadable size stays unset, which sizeValue() reports as 0
    // while toJson keeps it apart from a real 0.
    b.size = optInt(*o, u"size"_s);
    b.fileId = optString(*o, u"fileId"_s);
    return b;
}
