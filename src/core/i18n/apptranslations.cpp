/*
 * Loads key-to-text tables from JSON resources and resolves a key for a locale through a chain of
 * them. builtIn() has parseTable() turn each resource into a table and stores the good ones with
 * setTable(); lookup() then only reads. The tables sit in an ordered map, so walks over them
 * follow the sorted locale names.
 */
#include "core/i18n/apptranslations.h"

#include "core/log/applogger.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

using namespace Qt::StringLiterals;

namespace {

// "zh_CN" gives "zh", and a locale without "_" is returned whole. The result is a view into the
// argument, which must outlive it.
QStringView languageOf(const QString &locale)
{
    const qsizetype cut = locale.indexOf(u'_');
    return cut < 0 ? QStringView(locale) : QStringView(locale).left(cut);
}

} // namespace

QString AppTranslations::fallbackLocale()
{
    return u"zh_CN"_s;
}

AppTranslations AppTranslations::builtIn()
{
    AppTranslations t;
    for (const QString &locale : {u"zh_CN"_s, u"en_US"_s}) {
        QFile file(u":/i18n/%1.json"_s.arg(locale));
        QString error;
        // Stays empty both when the file can't be opened and when parsing fails, so both cases end
        // in the one log call below.
        std::optional<Table> table;
        if (file.open(QIODevice::ReadOnly))
            table = parseTable(file.readAll(), &error);
        else
            error = file.errorString();
        if (table)
            t.setTable(locale, std::move(*table));
        else
            AppLogger::error(u"翻译表读取失败 "_s + locale + u": "_s + error);
    }
    return t;
}

std::optional<AppTranslations::Table> AppTranslations::parseTable(const QByteArray &json, QString *error)
{
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
        // A failed parse leaves a null document and has its own message; a valid top-level array
        // doesn't, so it gets the fixed text.
        if (error)
            *error = doc.isNull() ? parseError.errorString() : u"not an object"_s;
        return std::nullopt;
    }
    const QJsonObject object = doc.object();
    Table table;
    table.reserve(object.size());
    for (auto it = object.begin(); it != object.end(); ++it) {
        // One member that is not a string rejects the whole table, so a partly filled one is never
        // returned.
        if (!it.value().isString()) {
            if (error)
                *error = u"value of %1 is not a text"_s.arg(it.key());
            return std::nullopt;
        }
        table.insert(it.key(), it.value().toString());
    }
    return table;
}

void AppTranslations::setTable(const QString &locale, Table table)
{
    // Replaces a locale's earlier table as a whole; the two are not merged.
    m_tables[locale] = std::move(table);
}

const AppTranslations::Table *AppTranslations::table(const QString &locale) const
{
    const auto it = m_tables.find(locale);
    // Points into the map: adding other locales leaves it valid, while setTable() for the same
    // locale changes what it points to.
    return it == m_tables.end() ? nullptr : &it->second;
}

QStringList AppTranslations::locales() const
{
    QStringList out;
    for (const auto &entry : m_tables)
        out.append(entry.first);
    return out;
}

QString AppTranslations::lookup(const QString &locale, const QString &key) const
{
    const auto textIn = [&key](const Table &table) -> QString {
        const auto it = table.constFind(key);
        return it == table.constEnd() ? QString() : *it;
    };
    if (const Table *own = table(locale)) {
        if (QString text = textIn(*own); !text.isEmpty())
            return text;
    }
    const QStringView language = languageOf(locale);
    for (const auto &[other, otherTable] : m_tables) {
        // The requested locale was searched above. With only "zh_CN" and "en_US" loaded, "zh_TW"
        // has no table of its own and is answered here by "zh_CN".
        if (other == locale || languageOf(other) != language)
            continue;
        if (QString text = textIn(otherTable); !text.isEmpty())
            return text;
    }
    if (const Table *fallback = table(fallbackLocale())) {
        if (QString text = textIn(*fallback); !text.isEmpty())
            return text;
    }
    return {};
}
