/*
 * Maps a library between its row form and typed fields, and decodes the two fields that hold JSON
 * text. Variant rows are first turned into a JSON object and then read by the other fromMap, so
 * both sources follow the same rules. header and extend stay raw text in the record and are parsed
 * again on each headerMap or extendMap call.
 */
#include "library/records/librarybean.h"

#include "core/json/jsonutil.h"
#include "library/records/beanjson.h"
#include "library/records/librarytype.h"

#include <QJsonDocument>

#include <limits>

using namespace Qt::StringLiterals;

const QStringList &LibraryBean::columns()
{
    // Built once, on the first call. The names repeat the keys of toMap and fromMap, so a new
    // column has to be added in all three places.
    static const QStringList c{u"id"_s,       u"name"_s,       u"type"_s,      u"url"_s,     u"account"_s,
                               u"password"_s, u"header"_s,     u"extend"_s,    u"is_main"_s, u"is_search"_s,
                               u"is_adult"_s, u"user_agent"_s, u"sort_index"_s};
    return c;
}

OrderedJson LibraryBean::toMap() const
{
    OrderedJson m = OrderedJson::object();
    m.insert(u"id"_s, id);
    m.insert(u"name"_s, name);
    m.insert(u"type"_s, type);
    m.insert(u"url"_s, url);
    m.insert(u"account"_s, account);
    m.insert(u"password"_s, password);
    m.insert(u"header"_s, header);
    m.insert(u"extend"_s, extend);
    m.insert(u"is_main"_s, isMain);
    m.insert(u"is_search"_s, isSearch);
    m.insert(u"is_adult"_s, isAdult);
    m.insert(u"user_agent"_s, userAgent);
    m.insert(u"sort_index"_s, sortIndex);
    return m;
}

OrderedJson LibraryBean::toLogMap() const
{
    // Starts from the full map, so a key added to toMap also reaches the log form unless it is
    // removed here.
    OrderedJson m = toMap();
    m.remove(u"password"_s);
    m.remove(u"extend"_s);
    return m;
}

std::optional<LibraryBean> LibraryBean::fromMap(const QJsonObject &row, QString *error)
{
    LibraryBean b;
    // The flags are read first and strictly: an absent key, null or the text "1" rejects the row,
    // and the error names the first flag that fails.
    for (const QString &flag : {u"is_main"_s, u"is_search"_s, u"is_adult"_s}) {
        const std::optional<qint64> v = BeanJson::strictInt(row, flag);
        if (!v || *v > std::numeric_limits<int>::max() || *v < std::numeric_limits<int>::min()) {
            if (error)
                *error = u"library row: \""_s + flag + u"\" is not an integer"_s;
            return std::nullopt;
        }
        const int value = static_cast<int>(*v);
        if (flag == u"is_main"_s)
            b.isMain = value;
        else if (flag == u"is_search"_s)
            b.isSearch = value;
        else
            b.isAdult = value;
    }
    b.id = BeanJson::optInt(row, u"id"_s);
    b.name = BeanJson::optString(row, u"name"_s);
    // A type outside int does not reject the row; it reads as unset, and typeCode() then gives 0.
    b.type = BeanJson::optInt32(row, u"type"_s);
    b.url = BeanJson::optString(row, u"url"_s);
    b.account = BeanJson::optString(row, u"account"_s);
    b.password = BeanJson::optString(row, u"password"_s);
    b.header = BeanJson::optString(row, u"header"_s);
    b.extend = BeanJson::optString(row, u"extend"_s);
    b.userAgent = BeanJson::optString(row, u"user_agent"_s);
    // This overwrites the field's default of 0, so a row without "sort_index" ends up unset.
    b.sortIndex = BeanJson::optInt(row, u"sort_index"_s);
    // Clears a message left by an earlier call, so a returned record comes with an empty error.
    if (error)
        error->clear();
    return b;
}

std::optional<LibraryBean> LibraryBean::fromMap(const QVariantMap &row, QString *error)
{
    return fromMap(BeanJson::fromRow(row), error);
}

QJsonObject LibraryBean::extendMap() const
{
    if (!extend || extend->trimmed().isEmpty())
        return {};
    return JsonUtil::toMap(QJsonValue(*extend));
}

void LibraryBean::setExtendMap(const QJsonObject &map)
{
    // Replaces the whole text. To change one key, edit the object from extendMap and pass it back;
    // an empty object is stored as "{}", not as unset.
    extend = QString::fromUtf8(QJsonDocument(map).toJson(QJsonDocument::Compact));
}

QMap<QString, QString> LibraryBean::headerMap() const
{
    QMap<QString, QString> out;
    if (!header || header->trimmed().isEmpty())
        return out;
    const QJsonObject obj = JsonUtil::toMap(QJsonValue(*header));
    for (auto it = obj.constBegin(); it != obj.constEnd(); ++it)
        out.insert(it.key(), JsonUtil::toStr(it.value()));
    return out;
}

QString LibraryBean::typeNameKey() const
{
    return LibraryType::nameKey(typeCode());
}

QString LibraryBean::icon() const
{
    return LibraryType::icon(typeCode());
}
