#include "library/records/libraryimportbean.h"

#include "core/json/jsonutil.h"

using namespace Qt::StringLiterals;

OrderedJson LibraryImportBean::toJson() const
{
    OrderedJson out = OrderedJson::object();
    out.insert(u"type"_s, type)
        .insert(u"name"_s, name)
        .insert(u"url"_s, url)
        .insert(u"account"_s, account)
        .insert(u"password"_s, password)
        .insert(u"is_main"_s, is_main)
        .insert(u"is_search"_s, is_search)
        .insert(u"is_adult"_s, is_adult)
        .insert(u"user_agent"_s, user_agent)
        .insert(u"import_type"_s, import_type)
        .insert(u"import_error"_s, import_error);
    return out;
}

LibraryImportBean LibraryImportBean::fromJson(const QJsonObject &json)
{
    LibraryImportBean b;
    b.type = JsonUtil::toInt(json.value(u"type"_s));
    b.name = JsonUtil::toStr(json.value(u"name"_s));
    b.url = JsonUtil::toStr(json.value(u"url"_s));
    b.account = JsonUtil::toStr(json.value(u"account"_s));
    b.password = JsonUtil::toStr(json.value(u"password"_s));
    b.is_main = JsonUtil::toInt(json.value(u"is_main"_s), 1);
    b.is_search = JsonUtil::toInt(json.value(u"is_search"_s), 1);
    b.is_adult = JsonUtil::toInt(json.value(u"is_adult"_s), 0);
    b.user_agent = JsonUtil::toStr(json.value(u"user_agent"_s));
    b.import_type = JsonUtil::toInt(json.value(u"import_type"_s), Pending);
    if (json.contains(u"import_error"_s) && !json.value(u"import_error"_s).isNull())
        b.import_error = JsonUtil::toStr(json.value(u"import_error"_s));
    return b;
}
