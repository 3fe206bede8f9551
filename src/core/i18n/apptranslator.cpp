#include "core/i18n/apptranslator.h"

AppTranslator::AppTranslator(AppTranslations tables, QObject *parent)
    : QTranslator(parent)
    , m_tables(std::move(tables))
{
}

QString AppTranslator::translate(const char *, const char *sourceText, const char *, int) const
{
    if (!sourceText || m_locale.isEmpty())
        return {};
    return m_tables.lookup(m_locale, QString::fromUtf8(sourceText));
}
