/*
 * Writes and reads import entries without converting between JSON kinds. fromJson hands the fields
 * of a default-built record to two small readers, which overwrite a field only when the key holds
 * a value of the right kind. The first mismatch ends the chain and refuses the entry, so a partly
 * filled record is not returned.
 */
#include "library/records/libraryimportbean.h"

#include <cmath>
#include <limits>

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

namespace {

// Reads `key` into `out` when present and not null; false for a value of another kind.
bool readStrictInt(const QJsonObject &json, const QString &key, int &out)
{
    const QJsonValue v = json.value(key);
    if (v.isUndefined() || v.isNull())
        return true;
    if (!v.isDouble())
        return false;
    const double d = v.toDouble();
    // The range is checked before the cast because converting a double that does not fit into int
    // is undefined. 1.0 is read as 1; 1.5 and 3000000000 are refused.
    if (d != std::trunc(d) || d < std::numeric_limits<int>::min() || d > std::numeric_limits<int>::max())
        return false;
    out = static_cast<int>(d);
    return true;
}

// As in readStrictInt, true means acceptable, not found: an absent or null key also returns true
// and leaves `out` untouched.
bool readStrictText(const QJsonObject &json, const QString &key, QString &out)
{
    const QJsonValue v = json.value(key);
    if (v.isUndefined() || v.isNull())
        return true;
    if (!v.isString())
        return false;
    out = v.toString();
    return true;
}

} // namespace

std::optional<LibraryImportBean> LibraryImportBean::fromJson(const QJsonObject &json)
{
    LibraryImportBean b;
    QString importError;
    const bool ok = readStrictInt(json, u"type"_s, b.type) && readStrictText(json, u"name"_s, b.name)
                    && readStrictText(json, u"url"_s, b.url) && readStrictText(json, u"account"_s, b.account)
                    && readStrictText(json, u"password"_s, b.password) && readStrictInt(json, u"is_main"_s, b.is_main)
                    && readStrictInt(json, u"is_search"_s, b.is_search)
                    && readStrictInt(json, u"is_adult"_s, b.is_adult)
                    && readStrictText(json, u"user_agent"_s, b.user_agent)
                    && readStrictInt(json, u"import_type"_s, b.import_type)
                    && readStrictText(json, u"import_error"_s, importError);
    if (!ok)
        return std::nullopt;
    // The local text starts out null and stays so when the key is absent or null, which keeps
    // import_error unset.
    if (!importError.isNull())
        b.import_error = importError;
    return b;
}
