#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>

// The translation tables: one table (key → text) per locale text such as "zh_CN" or "en_US".
class AppTranslations
{
public:
    using Table = QHash<QString, QString>;

    // The locale whose table answers keys the current one lacks.
    static QString fallbackLocale();

    // The tables compiled into the program (":/i18n/<locale>.json"). A table that cannot be read is
    // left out and the failure logged.
    static AppTranslations builtIn();

    // Reads one table: a JSON object of text members. Anything else gives nullopt and an error text.
    static std::optional<Table> parseTable(const QByteArray &json, QString *error = nullptr);

    void setTable(const QString &locale, Table table);
    const Table *table(const QString &locale) const;
    QStringList locales() const;

    // The text of `key` for `locale`: that table, then another table of the same language, then the
    // fallback table. Empty texts count as missing. A null string when no table has the key.
    QString lookup(const QString &locale, const QString &key) const;

private:
    std::map<QString, Table> m_tables;
};
