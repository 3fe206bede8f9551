/*
 * Switches the interface language and keeps the stored setting, the translator's locale and the
 * entry shown to QML in step. The constructor installs the translator with the first offered
 * language; init() later passes the stored code to setLanguage(), which carries out a complete
 * switch. The destructor takes the translator out again.
 */
#include "core/i18n/languageservice.h"

#include "core/i18n/apptranslator.h"
#include "core/i18n/translate.h"
#include "core/log/applogger.h"
#include "core/settings/settingservice.h"

#include <QCoreApplication>

using namespace Qt::StringLiterals;

LanguageService::LanguageService(SettingService *settings, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_translator(std::make_unique<AppTranslator>(AppTranslations::builtIn()))
    , m_current(offered().front())
{
    // Set before installing, because the translator answers nothing while its locale is empty.
    m_translator->setLocale(m_current.locale);
    if (QCoreApplication::instance())
        QCoreApplication::installTranslator(m_translator.get());
}

LanguageService::~LanguageService()
{
    // Runs while the translator still exists, since m_translator is freed only after this body.
    // The application object may already be gone by then.
    if (QCoreApplication::instance())
        QCoreApplication::removeTranslator(m_translator.get());
}

QList<LanguageEntry> LanguageService::offered()
{
    // The order matters: the first entry is both the initial language and the answer to an unknown
    // code.
    return {{u"简体中文"_s, u"zh_CN"_s}, {u"English"_s, u"en_US"_s}};
}

QVariantList LanguageService::offeredLanguages() const
{
    QVariantList out;
    for (const LanguageEntry &entry : offered())
        out.append(QVariant::fromValue(entry));
    return out;
}

// Nothing is awaited, so the language is already applied when the call returns.
QCoro::Task<> LanguageService::init()
{
    const QString code = m_settings ? m_settings->getAppLanguage() : u"zh_CN"_s;
    AppLogger::info(u"缓存的语言:"_s + code);
    setLanguage(code);
    co_return;
}

void LanguageService::setLanguage(const QString &code)
{
    const LanguageEntry entry = entryFor(code);
    if (m_settings)
        m_settings->saveAppLanguage(code);
    // Qt reads translators under its own lock, so the locale changes while ours is out; installing
    // it again also sends LanguageChange to the application's windows and widgets.
    if (QCoreApplication::instance())
        QCoreApplication::removeTranslator(m_translator.get());
    m_translator->setLocale(entry.locale);
    if (QCoreApplication::instance())
        QCoreApplication::installTranslator(m_translator.get());
    // Signals come last, so handlers that look up texts already reach the new table.
    setCurrent(entry);
    Q_EMIT languageApplied(entry.locale);
}

// Touches only the current entry; the translator's locale and the stored setting change in
// setLanguage() alone.
QString LanguageService::resolveLocale(const QString &code)
{
    const LanguageEntry entry = entryFor(code);
    setCurrent(entry);
    return entry.locale;
}

LanguageEntry LanguageService::entryFor(const QString &code)
{
    const QList<LanguageEntry> entries = offered();
    for (const LanguageEntry &candidate : entries) {
        if (candidate.locale == code)
            return candidate;
    }
    return entries.front();
}

void LanguageService::setCurrent(const LanguageEntry &entry)
{
    // An unchanged entry emits nothing, which spares bindings a needless update.
    if (entry == m_current)
        return;
    m_current = entry;
    Q_EMIT currentChanged();
}

QString LanguageService::formatPlaceholders(const QString &text, const QVariantMap &values) const
{
    // The leading "::" selects the free function; without it this member would call itself.
    return ::formatPlaceholders(text, values);
}
